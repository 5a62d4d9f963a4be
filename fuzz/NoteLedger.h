#pragma once

#include "FuzzSupport.h"

#include "engine/MidiBytes.h"
#include "engine/PluginProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace plinkrow::fuzz
{
/** The notes the processor has sounding, as its output tells them, and the checks on them. */
class NoteLedger
{
public:
    /** Checks one block's output against what the earlier blocks left sounding. */
    void readBlock(const juce::MidiBuffer& midi, int64_t blockStart, int numSamples,
                   int gateSamples)
    {
        int previousPosition = 0;
        for (const auto metadata : midi)
        {
            const int position = metadata.samplePosition;
            require(position >= 0 && position < numSamples, "an event outside its block");
            require(position >= previousPosition, "events out of time order");
            previousPosition = position;
            if (!isGenerated(metadata.data, metadata.numBytes))
                continue;

            const int note = metadata.data[1];
            auto& sounding = notes[(size_t)note];
            if (metadata.data[0] == PlinkrowMidi::kNoteOnChannel10)
            {
                require(metadata.data[2] > 0, "a note-on of velocity 0");
                require(!sounding, "a second note-on before the note-off");
                sounding = true;
                deadline[(size_t)note] = blockStart + position + gateSamples;
            }
            else
            {
                require(sounding, "a note-off of a note that is not sounding");
                sounding = false;
            }
        }
    }

    /** A note still sounding after a whole block past its gate was never ended. */
    void requireEndedInTime(int64_t blockStart) const
    {
        for (int note = 0; note < PlinkrowModel::kNumMidiNotes; ++note)
            require(!notes[(size_t)note] || deadline[(size_t)note] >= blockStart,
                    "a note not ended within its gate time and one block");
    }

    /** After a stopped block only previews may sound, each a track's preview note. */
    void requireOnlyPreviewsSounding(const PlinkrowAudioProcessor& processor) const
    {
        for (int note = 0; note < PlinkrowModel::kNumMidiNotes; ++note)
        {
            if (!notes[(size_t)note])
                continue;
            bool isPreview = false;
            for (const auto& track : processor.tracks)
                isPreview = isPreview ||
                            (track.noteActive && track.isPreviewNote && track.activeNote == note);
            require(isPreview, "a sequencer note still sounding after a stopped block");
        }
    }

    static bool isGenerated(const uint8_t* data, int numBytes)
    {
        return numBytes == 3 && (data[0] == PlinkrowMidi::kNoteOnChannel10 ||
                                 data[0] == PlinkrowMidi::kNoteOffChannel10);
    }

private:
    std::array<bool, PlinkrowModel::kNumMidiNotes> notes{};
    std::array<int64_t, PlinkrowModel::kNumMidiNotes> deadline{};
};

/** Samples a gate of the processor's gate parameter lasts at this rate, rounded up; 1 when the
    rate gives no usable length. */
inline int gateSamplesOf(const PlinkrowAudioProcessor& processor, double sampleRate)
{
    const double samples = std::ceil((double)processor.gateMs->get() * sampleRate / 1000.0);
    if (!std::isfinite(samples) || samples < 1.0)
        return 1;
    return (int)std::min(samples, (double)std::numeric_limits<int>::max() / 2);
}

} // namespace plinkrow::fuzz
