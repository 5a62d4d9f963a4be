// Theme file bytes through the theme loader: no crash or hang; a theme refused leaves every
// colour role as it was; a theme accepted gives each role the file's colour or its built-in one.

#include "FuzzSupport.h"

#include "files/SafeXml.h"
#include "theme/PlinkrowColours.h"
#include "theme/PlinkrowThemeManager.h"

using plinkrow::fuzz::require;

namespace
{
// Every role starts each run at a colour no theme would leave by accident.
constexpr juce::uint32 kMarkerArgb = 0x12345678;

void markAllRoles()
{
    for (const auto& role : PlinkrowColours::Theme::roles())
        *role.colour = juce::Colour(kMarkerArgb);
}

const juce::XmlElement* coloursOf(const juce::XmlElement& root)
{
    for (const auto* child : root.getChildIterator())
        if (child->getTagName().equalsIgnoreCase("Colours"))
            return child;
    return nullptr;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto file = plinkrow::fuzz::writeScratchFile("Fuzzed.xml", data, size);
    markAllRoles();
    const bool accepted = PlinkrowThemeManager::loadTheme(file);

    const auto root = SafeXml::parse(data, size);
    const auto* colours = root != nullptr && root->getTagName().equalsIgnoreCase("PlinkrowTheme")
                              ? coloursOf(*root)
                              : nullptr;
    require(accepted == (colours != nullptr), "the file and the text disagree");

    for (const auto& role : PlinkrowColours::Theme::roles())
    {
        const auto argb = role.colour->getARGB();
        if (!accepted)
            require(argb == kMarkerArgb, "a refused theme changed a colour");
        else if (colours->hasAttribute(role.name))
            require(argb == PlinkrowThemeManager::parseColourText(
                                colours->getStringAttribute(role.name)),
                    "a colour differs from the file's");
        else
            require(argb == role.builtInArgb, "a colour the file does not name is not built in");
    }
    return 0;
}
