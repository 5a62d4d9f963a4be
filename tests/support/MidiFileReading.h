#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace plinkrow::test
{
/** What a written MIDI file holds, as a reader of Standard MIDI Files sees it. */
struct MidiFileSummary
{
    int tracks = 0;
    int noteOns = 0;
    /** The first tempo event's beats per minute; 0 when the file has none. */
    double bpm = 0.0;
};

/** Reads a MIDI file back with the framework's reader; empty when it is no readable file. */
inline std::optional<MidiFileSummary> readMidiFile(const juce::File& file)
{
    juce::FileInputStream stream(file);
    juce::MidiFile midi;
    if (!stream.openedOk() || !midi.readFrom(stream))
        return std::nullopt;
    MidiFileSummary summary;
    summary.tracks = midi.getNumTracks();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack(t))
        {
            const auto& message = holder->message;
            if (message.isNoteOn())
                ++summary.noteOns;
            else if (message.isTempoMetaEvent() && summary.bpm == 0.0)
                summary.bpm = 60.0 / message.getTempoSecondsPerQuarterNote();
        }
    return summary;
}

/** Points XDG_CACHE_HOME (where the window keeps the files it drags out) into a folder for the
    lifetime of the object, then restores it. */
class CacheFolderVariable
{
public:
    explicit CacheFolderVariable(const juce::File& folder)
    {
        if (const char* value = std::getenv(kName))
            previous = value;
        folder.createDirectory();
        setenv(kName, folder.getFullPathName().toRawUTF8(), 1);
    }

    ~CacheFolderVariable()
    {
        if (previous)
            setenv(kName, previous->c_str(), 1);
        else
            unsetenv(kName);
    }

private:
    static constexpr const char* kName = "XDG_CACHE_HOME";
    std::optional<std::string> previous;
};
} // namespace plinkrow::test
