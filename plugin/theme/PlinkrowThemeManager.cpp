/*
 * Reads theme XML into the shared colour roles and copies the embedded theme files to disk.
 * loadTheme parses a file and hands the root to applyTheme. applyTheme takes the first Colours
 * child and sets each role named there as an attribute.
 */
#include "PlinkrowThemeManager.h"

#include "PlinkrowColours.h"

#include "files/SafeXml.h"

#include "BinaryData.h"

namespace
{
// Takes the hex digits in order, skipping every other character; only the low 32 bits stay.
juce::uint32 readHex(const juce::String& text)
{
    juce::uint32 value = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        // Characters that are not hex digits are passed over. Each digit shifts the value four
        // bits left, so past eight digits the earliest ones fall off the top.
        const int digit = juce::CharacterFunctions::getHexDigitValue(*p);
        if (digit >= 0)
            value = (value << 4) | (juce::uint32)digit;
    }
    return value;
}
} // namespace

juce::uint32 PlinkrowThemeManager::parseColourText(const juce::String& text)
{
    const auto digits = text.trim().removeCharacters("#");
    if (digits.length() == 8)
    {
        const juce::uint32 rgba = readHex(digits);
        // Eight characters are read as RRGGBBAA and rotated to ARGB. "#11223344" gives 0x11223344,
        // whose shifts 0x00112233 and 0x44000000 combine to 0x44112233.
        return (rgba >> 8) | (rgba << 24);
    }
    // Other text gets an opaque alpha in front, so "112233" becomes 0xFF112233.
    return readHex("ff" + digits);
}

bool PlinkrowThemeManager::loadTheme(const juce::File& file)
{
    const auto root = SafeXml::parseFile(file);
    return root != nullptr && applyTheme(*root);
}

bool PlinkrowThemeManager::applyTheme(const juce::XmlElement& root)
{
    if (!root.getTagName().equalsIgnoreCase("PlinkrowTheme"))
        return false;

    const juce::XmlElement* colours = nullptr;
    for (const auto* child : root.getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase("Colours"))
        {
            colours = child;
            break;
        }
    }
    if (colours == nullptr)
        return false;

    // The roles are reset only once a Colours element is found. A rejected file leaves the current
    // theme as it was, and roles an accepted file omits return to built-in values instead of
    // keeping the last theme's.
    PlinkrowColours::Theme::restoreBuiltInColours();
    for (const auto& role : PlinkrowColours::Theme::roles())
        if (colours->hasAttribute(role.name))
            *role.colour = juce::Colour(parseColourText(colours->getStringAttribute(role.name)));
    return true;
}

juce::Result PlinkrowThemeManager::installFactoryThemes(const juce::File& themesFolder)
{
    const auto created = themesFolder.createDirectory();
    if (created.failed())
        return juce::Result::fail(themesFolder.getFullPathName() + ": " +
                                  created.getErrorMessage());

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        const juce::String resourceName = BinaryData::namedResourceList[i];
        const juce::String sourceName = BinaryData::originalFilenames[i];
        if (!resourceName.endsWithIgnoreCase("_xml") || !sourceName.endsWithIgnoreCase(".xml"))
            continue;

        const auto target = themesFolder.getChildFile(
            juce::File::createLegalFileName(sourceName.fromLastOccurrenceOf("/", false, false)));
        // A file already at the target name is left untouched, so only missing themes are written.
        if (target.existsAsFile())
            continue;

        int size = 0;
        const auto* data = BinaryData::getNamedResource(resourceName.toRawUTF8(), size);
        // A resource that cannot be found is skipped. A write that fails stops the loop, and later
        // resources are not installed.
        if (data != nullptr && !target.replaceWithData(data, (size_t)size))
            return juce::Result::fail(target.getFullPathName() + ": the file could not be written");
    }
    return juce::Result::ok();
}
