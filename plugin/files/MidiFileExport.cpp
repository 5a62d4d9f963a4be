/*
 * Turns a list of sample-stamped MIDI events into a format-1 Standard MIDI File and writes it to
 * disk. build() makes a tempo track holding the tempo and a 4/4 time signature, and a named note
 * track whose events are placed at ticks computed by tickOfSample(). write() takes a built file
 * and checks the target folder first. It then writes the file to a hidden temporary file beside
 * the target and replaces the target with it only after the write has succeeded.
 */
#include "MidiFileExport.h"

#include <cmath>

namespace
{
constexpr double kMicrosecondsPerMinute = 60.0e6;
constexpr double kSecondsPerMinute = 60.0;
constexpr int kTrackNameMetaType = 3;
constexpr uint8_t kMetaEvent = 0xff;
constexpr uint8_t kTimeSignatureType = 0x58;
constexpr uint8_t kTimeSignatureLength = 4;
constexpr uint8_t kBeatsPerBar = 4;
constexpr uint8_t kBeatUnitAsPowerOfTwo = 2; // quarter notes
constexpr uint8_t kClocksPerMetronomeClick = 24;
constexpr uint8_t kThirtySecondsPerQuarterNote = 8;

/** 4/4, with the metronome and 32nd-note fields at their standard values (the framework's
    helper writes 1 and 96 there). */
juce::MidiMessage fourFourTime()
{
    // The bytes are a meta event (0xff), its type, a data length of 4, and then four data bytes:
    // beats per bar, the beat unit as a power of two, MIDI clocks per metronome click, and 32nd
    // notes per quarter note.
    const uint8_t bytes[]{kMetaEvent,
                          kTimeSignatureType,
                          kTimeSignatureLength,
                          kBeatsPerBar,
                          kBeatUnitAsPowerOfTwo,
                          kClocksPerMetronomeClick,
                          kThirtySecondsPerQuarterNote};
    return juce::MidiMessage(bytes, (int)sizeof(bytes));
}
} // namespace

namespace MidiFileExport
{
int64_t tickOfSample(int64_t sample, double sampleRate, double bpm, int ticksPerQuarterNote)
{
    // Whole numbers first, so that a sample on a tick lands on it exactly.
    const double ticks =
        (double)sample * bpm * ticksPerQuarterNote / (kSecondsPerMinute * sampleRate);
    // For example, sample 44100 at 44100 Hz, 120 bpm and 960 ticks per quarter note gives
    // 44100·120·960 / (60·44100) = 1920 ticks. A result that falls between ticks is rounded to the
    // nearest tick.
    return (int64_t)std::llround(ticks);
}

juce::MidiFile build(const std::vector<TimedMidiEvent>& events, double sampleRate, double bpm,
                     int ticksPerQuarterNote)
{
    juce::MidiMessageSequence tempoTrack;
    // Tempo is given in microseconds per quarter note, so 120 bpm becomes 60,000,000 / 120 =
    // 500,000.
    tempoTrack.addEvent(
        juce::MidiMessage::tempoMetaEvent((int)std::lround(kMicrosecondsPerMinute / bpm)));
    tempoTrack.addEvent(fourFourTime());

    juce::MidiMessageSequence notes;
    notes.addEvent(juce::MidiMessage::textMetaEvent(kTrackNameMetaType, kTrackName));
    for (const auto& event : events)
    {
        const auto tick = tickOfSample(event.sample, sampleRate, bpm, ticksPerQuarterNote);
        // Only `size` bytes of the three-byte buffer are used, so one- and two-byte messages carry
        // no stray bytes.
        notes.addEvent(juce::MidiMessage(event.bytes.data(), event.size, (double)tick));
    }

    juce::MidiFile file;
    file.setTicksPerQuarterNote(ticksPerQuarterNote);
    file.addTrack(tempoTrack);
    file.addTrack(notes);
    return file;
}

juce::Result write(const juce::MidiFile& file, const juce::File& target)
{
    const auto folder = target.getParentDirectory();
    if (!folder.isDirectory())
        return juce::Result::fail("The folder " + folder.getFullPathName() + " does not exist");
    if (target.isDirectory())
        return juce::Result::fail(target.getFullPathName() + " is a folder");

    // If any step below returns early, the temporary file is deleted when this object is
    // destroyed, and the target is left untouched.
    juce::TemporaryFile temporary(target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream stream(temporary.getFile());
        if (!stream.openedOk())
            return juce::Result::fail("Cannot write to " + folder.getFullPathName() + ": " +
                                      stream.getStatus().getErrorMessage());
        // The 1 selects MIDI file format 1. The flush runs before the status check, so a failure
        // that only shows up on flushing is still caught.
        if (!file.writeTo(stream, 1) || (stream.flush(), stream.getStatus().failed()))
            return juce::Result::fail("Writing " + target.getFullPathName() + " failed");
    }
    // This runs only after the block above has closed the stream, so the file is complete before
    // it replaces the target.
    if (!temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail("Cannot replace " + target.getFullPathName());
    return juce::Result::ok();
}
} // namespace MidiFileExport
