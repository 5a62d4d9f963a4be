#pragma once

#include <juce_graphics/juce_graphics.h>

#include <initializer_list>

/** The one rule for legible labels and marks: an ink reads on what lies behind it when the two
    reach a WCAG contrast ratio of at least 3:1. Message thread only. */
namespace PlinkrowContrast
{
constexpr double kMinimumRatio = 3.0;

/** WCAG relative luminance of an opaque colour, 0 (black) to 1 (white). */
double relativeLuminance(juce::Colour colour);

/** WCAG contrast ratio of two colours, 1 to 21; each is first laid over opaque black. */
double ratio(juce::Colour a, juce::Colour b);

/** An opaque ink that reaches the minimum ratio (with a small margin) on every one of these
   backgrounds, as close to `preferred` (which may be translucent: it is laid over the first
   background) as it can be. When `preferred` already reads it comes back as laid; otherwise it is
   mixed towards the theme's text colour that reads best, or towards black or white when no theme
   colour reads. */
juce::Colour readableInk(juce::Colour preferred, std::initializer_list<juce::Colour> backgrounds);
} // namespace PlinkrowContrast
