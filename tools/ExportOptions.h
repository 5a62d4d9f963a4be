#pragma once

#include "engine/PatternRender.h"

#include <juce_core/juce_core.h>

#include <optional>

/** The command line of plinkrow-export, read into a render request and the files to use. */
struct ExportOptions
{
    juce::File state;
    bool hasState = false;
    juce::File output;
    PatternRenderRequest request;
    int ticksPerQuarterNote = MidiFileExport::kDefaultTicksPerQuarterNote;
    bool showHelp = false;

    /** The options of the arguments (without the program name), or what is wrong with them in
        plain words. */
    static std::optional<ExportOptions> parse(const juce::StringArray& arguments,
                                              juce::String& problem);
    static juce::String usage();
};
