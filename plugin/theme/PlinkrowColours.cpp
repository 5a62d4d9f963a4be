/*
 * Defines the sixteen shared role colours and starts each at its built-in value. A table pairs
 * each role's name with a pointer to it and its built-in ARGB word. restoreBuiltInColours walks
 * that table, and the theme manager uses the names as attribute names.
 */
#include "PlinkrowColours.h"

namespace PlinkrowColours::Theme
{
namespace
{
// The built-in values, as ARGB words so that the roles below need no other object to exist
// before them.
constexpr juce::uint32 vintageGrape = 0xFF3F3948, taupeGrey = 0xFF5C515B, dustGrey = 0xFFDDD5CE,
                       tuscanSun = 0xFFEBC453, spaceIndigo = 0xFF22243F, tomato = 0xFFFE6B49,
                       strawberryRed = 0xFFEA363B, tropicalTeal = 0xFF33B6BD;
} // namespace

// Each role starts from the same word its table entry keeps, so before any theme load the roles
// already equal what restoreBuiltInColours would set.
juce::Colour Background{dustGrey};
juce::Colour Text{vintageGrape};
juce::Colour TextMuted{taupeGrey};
juce::Colour ControlSurface{taupeGrey};
juce::Colour Button{vintageGrape};
juce::Colour Active{tuscanSun};
juce::Colour Accent{tomato};
juce::Colour Selected{tomato};
juce::Colour PlaybackIndicator{tropicalTeal};
juce::Colour Highlight{tropicalTeal};
juce::Colour Warning{strawberryRed};
juce::Colour LightText{dustGrey};
juce::Colour DarkText{spaceIndigo};
juce::Colour PopupBackground{spaceIndigo};
juce::Colour KnobBodyTop{taupeGrey};
juce::Colour KnobBodyBottom{vintageGrape};

const std::array<Role, numRoles>& roles()
{
    // Built on the first call. Its pointers reach the globals above, so writing through them
    // changes what all drawing reads.
    static const std::array<Role, numRoles> table{{
        {"Background", &Background, dustGrey},
        {"Text", &Text, vintageGrape},
        {"TextMuted", &TextMuted, taupeGrey},
        {"ControlSurface", &ControlSurface, taupeGrey},
        {"Button", &Button, vintageGrape},
        {"Active", &Active, tuscanSun},
        {"Accent", &Accent, tomato},
        {"Selected", &Selected, tomato},
        {"PlaybackIndicator", &PlaybackIndicator, tropicalTeal},
        {"Highlight", &Highlight, tropicalTeal},
        {"Warning", &Warning, strawberryRed},
        {"LightText", &LightText, dustGrey},
        {"DarkText", &DarkText, spaceIndigo},
        {"PopupBackground", &PopupBackground, spaceIndigo},
        {"KnobBodyTop", &KnobBodyTop, taupeGrey},
        {"KnobBodyBottom", &KnobBodyBottom, vintageGrape},
    }};
    return table;
}

void restoreBuiltInColours()
{
    for (const auto& role : roles())
        *role.colour = juce::Colour(role.builtInArgb);
}
} // namespace PlinkrowColours::Theme
