/*
 * Draws random step and accent masks for one track. distinctSteps sets an exact, randomly chosen
 * number of different bits, and coinSteps flips a coin for each step. randomise picks between them
 * by fill, then gives each set step an accent by chance, so the accents are always a subset of the
 * steps.
 */
#include "TrackEdits.h"

namespace TrackEdits
{
namespace
{
using PlinkrowModel::kNumSteps;

uint32_t distinctSteps(int low, int high, juce::Random& random)
{
    // The count is uniform over [low, high]; for Dense, nextInt(6) gives 0 to 5, so 11 to 16
    // steps.
    const int count = low + random.nextInt(high - low + 1);
    uint32_t mask = 0;
    // A repeated bit does not count, so exactly count bits end up set; a count above kNumSteps
    // could never finish.
    for (int set = 0; set < count;)
    {
        const uint32_t bit = 1u << random.nextInt(kNumSteps);
        if ((mask & bit) == 0)
        {
            mask |= bit;
            ++set;
        }
    }
    return mask;
}

uint32_t coinSteps(juce::Random& random)
{
    uint32_t mask = 0;
    for (int s = 0; s < kNumSteps; ++s)
        if (random.nextBool())
            mask |= 1u << s;
    return mask;
}
} // namespace

Masks randomise(Fill fill, juce::Random& random)
{
    Masks result;
    switch (fill)
    {
    case Fill::Sparse:
        result.steps = distinctSteps(1, 5, random);
        break;
    case Fill::Moderate:
        result.steps = distinctSteps(6, 10, random);
        break;
    case Fill::Dense:
        result.steps = distinctSteps(11, 16, random);
        break;
    case Fill::Coin:
        result.steps = coinSteps(random);
        break;
    }

    const float accentChance = fill == Fill::Sparse ? 0.25f : 0.5f;
    for (int s = 0; s < kNumSteps; ++s)
        if (((result.steps >> s) & 1u) != 0 && random.nextFloat() < accentChance)
            result.accents |= 1u << s;
    return result;
}
} // namespace TrackEdits
