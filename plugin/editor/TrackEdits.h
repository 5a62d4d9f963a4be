#pragma once

#include "model/SequencerFacts.h"

#include <juce_core/juce_core.h>

#include <cstdint>

/** Edits of one track's step and accent masks (16 bits, bit n = step n) used by the track
    menu. Pure functions; the generator is passed in. */
namespace TrackEdits
{
constexpr int kLastStep = PlinkrowModel::kNumSteps - 1;

/** Every step one position earlier; step 0 wraps to step 15. */
constexpr uint32_t nudgeLeft(uint32_t mask) noexcept
{
    return ((mask >> 1) | (mask << kLastStep)) & PlinkrowModel::kStepMask;
}

/** Every step one position later; step 15 wraps to step 0. */
constexpr uint32_t nudgeRight(uint32_t mask) noexcept
{
    return ((mask << 1) | (mask >> kLastStep)) & PlinkrowModel::kStepMask;
}

enum class Fill
{
    Sparse,   // 1-5 steps, accents at 25 %
    Moderate, // 6-10 steps, accents at 50 %
    Dense,    // 11-16 steps, accents at 50 %
    Coin      // each step by a coin flip, accents at 50 %
};

struct Masks
{
    uint32_t steps = 0;
    uint32_t accents = 0;
};

/** A random track: steps by the fill's rule, then accents drawn only on set steps. */
Masks randomise(Fill fill, juce::Random& random);
} // namespace TrackEdits
