#pragma once

#include <juce_core/juce_core.h>

/** Loads colour themes (XML files, root "PlinkrowTheme") into the colour roles, and writes
    the embedded factory themes into the user's themes folder. Message thread only. */
struct PlinkrowThemeManager
{
    /** Applies a theme file: every role takes the file's colour, or its built-in value when the
        file does not name it. False, with every role left as it was, when the file is missing,
        unreadable, not a theme or has no "Colours" element. The file is read with SafeXml, so
        any bytes give an answer at once. */
    static bool loadTheme(const juce::File& file);
    /** The same for a parsed theme document. */
    static bool applyTheme(const juce::XmlElement& root);

    /** Reads theme colour text: surrounding white space and every '#' are dropped; eight
        characters read as RRGGBBAA, anything else gets "ff" in front and reads as AARRGGBB. */
    static juce::uint32 parseColourText(const juce::String& text);

    /** Writes each embedded factory theme into the folder unless a file of that name exists,
        so a user's edits survive and a deleted factory theme comes back. The error names the
        first file that could not be written, and why. */
    static juce::Result installFactoryThemes(const juce::File& themesFolder);
};
