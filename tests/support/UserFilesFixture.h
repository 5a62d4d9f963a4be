#pragma once

#include "TemporaryHome.h"

#include "files/PlinkrowMidiMap.h"
#include "files/PlinkrowSettings.h"

#include <gtest/gtest.h>

namespace plinkrow::test
{
/** Each test starts with an empty configuration folder of its own. */
class UserFilesFixture : public ::testing::Test
{
protected:
    juce::File configFolder() const { return juce::File(home.configHome().string()); }
    juce::File plinkrowFolder() const { return configFolder().getChildFile("Plinkrow"); }
    juce::File mapsFolder() const { return plinkrowFolder().getChildFile("MidiMaps"); }
    juce::File settingsFile() const { return plinkrowFolder().getChildFile("Plinkrow.settings"); }

    /** Writes a map file into the MIDI maps folder and returns it. */
    juce::File writeMap(const juce::String& fileName, const juce::String& xml) const
    {
        auto file = mapsFolder().getChildFile(fileName);
        file.getParentDirectory().createDirectory();
        file.replaceWithText(xml);
        return file;
    }

    /** A complete map text: eight tracks with notes firstNote, firstNote + 1, ... */
    static juce::String mapXml(int firstNote, const juce::String& namePrefix = "T")
    {
        juce::String xml = "<?xml version=\"1.0\"?>\n<PlinkrowMidiMap name=\"Test\">\n";
        for (int t = 0; t < 8; ++t)
            xml << "  <Track index=\"" << t << "\" name=\"" << namePrefix << t << "\" note=\""
                << (firstNote + t) << "\"/>\n";
        return xml + "</PlinkrowMidiMap>\n";
    }

    TemporaryHome home;
};
} // namespace plinkrow::test
