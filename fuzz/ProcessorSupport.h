#pragma once

#include "FuzzSupport.h"

#include "engine/PluginProcessor.h"

#include <cstdlib>

/** What the fuzz targets that drive the whole processor share: the user's folders pointed at
    the scratch folder before any processor reads its preferences, and the saved state as bytes. */
namespace plinkrow::fuzz
{
/** Points HOME and XDG_CONFIG_HOME into the scratch folder for the rest of the run, so that
    the processor's preferences and MIDI maps are read from (empty) folders of the fuzzer's own. */
inline void useScratchHome()
{
    const auto home = scratchFolder().getChildFile("home");
    const auto config = home.getChildFile(".config");
    require(config.createDirectory().wasOk(), "the scratch home could not be made");
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
}

inline juce::MemoryBlock stateOf(PlinkrowAudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    return state;
}
} // namespace plinkrow::fuzz
