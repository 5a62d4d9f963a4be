#pragma once

#include "BlockRunner.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace plinkrow::test
{
/** Reports the transport a BlockRunner drives (its scripted play head holds the exact song
    position of each block) the way a real host hands it to a plug-in:

    - `lv2NewsEveryBlock`: a `time:Position` every block without a quarter-note position, as
      Ardour's LV2 host sends it through the framework's wrapper (frame, speed, bar, metre,
      tempo; the bar beat is dropped by the wrapper);
    - `lv2NewsOnChange`: the same keys, only in a block where the transport changed (start,
      stop, locate, tempo), nothing in the others, as jalv under JACK sends it;
    - `roundedTo1920`: every block, the song position rounded to 1/1920 of a quarter note, as
      Ardour hands it to VST3 plug-ins;
    - `jitter`: every block, the song position off by up to `jitterSamples` samples, except in
      the first block after a start or a locate.

    Position-to-frame conversion assumes one tempo from frame 0; tests locate only to positions
    that fall on whole frames. */
class HostLikePlayHead : public juce::AudioPlayHead
{
public:
    enum class Style
    {
        lv2NewsEveryBlock,
        lv2NewsOnChange,
        roundedTo1920,
        jitter
    };

    /** The runner's processor must have been made for the style's plug-in format. */
    HostLikePlayHead(BlockRunner& runnerToFollow, Style styleToUse)
        : runner(runnerToFollow), style(styleToUse)
    {
        jassert(runner.processor.wrapperType == wrapperTypeOf(style));
        runner.processor.setPlayHead(this);
    }

    ~HostLikePlayHead() override { runner.processor.setPlayHead(nullptr); }

    static juce::AudioProcessor::WrapperType wrapperTypeOf(Style style)
    {
        const bool lv2 = style == Style::lv2NewsEveryBlock || style == Style::lv2NewsOnChange;
        return lv2 ? juce::AudioProcessor::wrapperType_LV2 : juce::AudioProcessor::wrapperType_VST3;
    }

    /** A processor made as the format of this style would make it. */
    template <typename ProcessorType = PlinkrowAudioProcessor>
    static std::unique_ptr<ProcessorType> makeProcessor(Style style)
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin(wrapperTypeOf(style));
        auto processor = std::make_unique<ProcessorType>();
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
        return processor;
    }

    double jitterSamples = 3.0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        const auto truth = runner.playHead.getPosition();
        const int64_t blockStart = runner.position;
        const int64_t samplesSincePrevious = blockStart - previousBlockStart;
        previousBlockStart = blockStart;
        if (!truth.hasValue())
            return truth;

        const bool playing = truth->getIsPlaying();
        const double bpm = truth->getBpm().orFallback(0.0);
        const double ppq = truth->getPpqPosition().orFallback(0.0);
        const int64_t frame = (int64_t)std::llround(ppq * runner.sampleRate * 60.0 / bpm);

        const bool changed = playing != previousPlaying || bpm != previousBpm ||
                             frame != previousFrame + (previousPlaying ? samplesSincePrevious : 0);
        const bool firstOfRun = changed || !reportedBefore;
        previousPlaying = playing;
        previousBpm = bpm;
        previousFrame = frame;
        reportedBefore = true;

        PositionInfo info;
        info.setIsPlaying(playing);
        info.setBpm(bpm);
        switch (style)
        {
        case Style::lv2NewsOnChange:
            if (!firstOfRun)
                return {};
            [[fallthrough]];
        case Style::lv2NewsEveryBlock:
            info.setTimeInSamples(frame);
            info.setTimeSignature(TimeSignature{4, 4});
            info.setBarCount((int64_t)std::floor(ppq / 4.0));
            return info;
        case Style::roundedTo1920:
            info.setPpqPosition(std::round(ppq * 1920.0) / 1920.0);
            return info;
        case Style::jitter:
        {
            const double offset = firstOfRun ? 0.0 : std::sin((double)++jitterStep) * jitterSamples;
            info.setPpqPosition(ppq + offset * bpm / (runner.sampleRate * 60.0));
            return info;
        }
        }
        return info;
    }

private:
    BlockRunner& runner;
    Style style;

    mutable int64_t previousBlockStart = 0;
    mutable bool previousPlaying = false;
    mutable double previousBpm = 0.0;
    mutable int64_t previousFrame = 0;
    mutable bool reportedBefore = false;
    mutable int jitterStep = 0;
};
} // namespace plinkrow::test
