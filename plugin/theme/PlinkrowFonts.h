#pragma once

#include <juce_graphics/juce_graphics.h>

/** The one place that builds fonts. The framework's next major version builds them from
    FontOptions; moving to it changes only this file. */
namespace PlinkrowFonts
{
/** The default typeface, plain, at this height. */
inline juce::Font plain(float height)
{
    return juce::Font(height, juce::Font::plain);
}

/** The default typeface, bold, at this height. */
inline juce::Font bold(float height)
{
    return juce::Font(height, juce::Font::bold);
}

/** The default typeface in a named style ("Regular", "Bold", ...). */
inline juce::Font styled(float height, const juce::String& style)
{
    return juce::Font(juce::Font::getDefaultSansSerifFontName(), style, height);
}

/** A typeface of our own (the embedded title font) at this height. */
inline juce::Font fromTypeface(const juce::Typeface::Ptr& typeface, float height)
{
    return juce::Font(typeface).withHeight(height);
}
} // namespace PlinkrowFonts
