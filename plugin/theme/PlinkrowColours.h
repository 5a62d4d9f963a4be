#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** The window's colours: a small named palette and the sixteen colour roles that all drawing
    reads. Message thread only. */
namespace PlinkrowColours
{
/** The named colours the built-in theme is made of. */
namespace Palette
{
inline const juce::Colour VintageGrape{0xFF3F3948};
inline const juce::Colour TaupeGrey{0xFF5C515B};
inline const juce::Colour DustGrey{0xFFDDD5CE};
inline const juce::Colour TuscanSun{0xFFEBC453};
inline const juce::Colour SpaceIndigo{0xFF22243F};
inline const juce::Colour Tomato{0xFFFE6B49};
inline const juce::Colour StrawberryRed{0xFFEA363B};
inline const juce::Colour TropicalTeal{0xFF33B6BD};
} // namespace Palette

/** The sixteen colour roles, shared by every window of the process. A theme file replaces
    them (PlinkrowThemeManager); drawing code reads them each time it paints. */
namespace Theme
{
extern juce::Colour Background;
extern juce::Colour Text;
extern juce::Colour TextMuted;
extern juce::Colour ControlSurface;
extern juce::Colour Button;
extern juce::Colour Active;
extern juce::Colour Accent;
extern juce::Colour Selected;
extern juce::Colour PlaybackIndicator;
extern juce::Colour Highlight;
extern juce::Colour Warning;
extern juce::Colour LightText;
extern juce::Colour DarkText;
extern juce::Colour PopupBackground;
extern juce::Colour KnobBodyTop;
extern juce::Colour KnobBodyBottom;

/** One role: its name (also its attribute name in theme files), where it lives and its
    built-in value. */
struct Role
{
    const char* name;
    juce::Colour* colour;
    juce::uint32 builtInArgb;
};

constexpr int numRoles = 16;

/** All sixteen roles in their documented order. */
const std::array<Role, numRoles>& roles();

/** Puts every role back to its built-in value. */
void restoreBuiltInColours();
} // namespace Theme
} // namespace PlinkrowColours
