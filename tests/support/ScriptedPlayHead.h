#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace plinkrow::test
{
/** A host transport the test sets by hand before each block. Any field left empty is
    reported as missing. */
class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    bool hasPosition = true;
    bool playing = false;
    std::optional<double> bpm = 120.0;
    std::optional<double> ppq = 0.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!hasPosition)
            return {};
        PositionInfo info;
        info.setIsPlaying(playing);
        if (bpm)
            info.setBpm(*bpm);
        if (ppq)
            info.setPpqPosition(*ppq);
        return info;
    }
};
} // namespace plinkrow::test
