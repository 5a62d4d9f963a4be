// Helpers of the exporter's command-line tests:
//
//   plinkrow_export_fixtures state OUTPUT [--swing PERCENT] [--steps PATTERN:TRACK:MASK]...
//       writes the saved state of a new instance (patterns emptied when --steps is given), with
//       swing on every track at PERCENT, and the steps given (numbers from 1, MASK in hex)
//   plinkrow_export_fixtures dump FILE
//       prints the note events of a MIDI file as the framework reads them, one a line:
//       "<tick> on|off <note> <velocity>", after a first line "ticks <per quarter note>"
//
// HOME and the XDG folders point at a temporary folder for the whole run.

#include "support/TemporaryHome.h"

#include "engine/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <string>

namespace
{
int usage()
{
    std::fprintf(stderr, "usage: plinkrow_export_fixtures state OUTPUT [--swing PERCENT] "
                         "[--steps PATTERN:TRACK:MASK]...\n"
                         "       plinkrow_export_fixtures dump FILE\n");
    return 2;
}

int writeState(int argc, char** argv)
{
    if (argc < 3)
        return usage();
    PlinkrowAudioProcessor processor;
    bool emptied = false;
    for (int i = 3; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];
        const juce::String value(argv[i + 1]);
        if (option == "--swing")
        {
            *processor.globalSwing = value.getFloatValue();
            for (auto* enabled : processor.trackSwingEnabled)
                *enabled = true;
        }
        else if (option == "--steps")
        {
            if (!emptied)
                for (auto& pattern : processor.patterns)
                    pattern.reset();
            emptied = true;
            const auto parts = juce::StringArray::fromTokens(value, ":", "");
            if (parts.size() != 3)
                return usage();
            processor.patterns[(size_t)(parts[0].getIntValue() - 1)]
                .steps[(size_t)(parts[1].getIntValue() - 1)]
                .store((uint32_t)parts[2].getHexValue32());
        }
        else
            return usage();
    }
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    return juce::File(juce::String::fromUTF8(argv[2]))
                   .replaceWithData(state.getData(), state.getSize())
               ? 0
               : 1;
}

int dump(const char* path)
{
    juce::FileInputStream stream{juce::File(juce::String::fromUTF8(path))};
    juce::MidiFile file;
    if (!stream.openedOk() || !file.readFrom(stream))
        return 1;
    std::printf("ticks %d\n", (int)file.getTimeFormat());
    for (int t = 0; t < file.getNumTracks(); ++t)
        for (const auto* holder : *file.getTrack(t))
        {
            const auto& message = holder->message;
            if (message.isNoteOnOrOff())
                std::printf("%lld %s %d %d\n", (long long)message.getTimeStamp(),
                            message.isNoteOn() ? "on" : "off", message.getNoteNumber(),
                            message.isNoteOn() ? (int)message.getVelocity() : 0);
        }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    plinkrow::test::TemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc >= 2 && std::string(argv[1]) == "state")
        return writeState(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "dump")
        return dump(argv[2]);
    return usage();
}
