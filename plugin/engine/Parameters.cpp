#include "PluginProcessor.h"

namespace
{
constexpr int kParameterVersion = 1;

juce::ParameterID idFor(const juce::String& name)
{
    return {name, kParameterVersion};
}

juce::AudioParameterFloatAttributes withLabel(const char* label)
{
    return juce::AudioParameterFloatAttributes().withLabel(label);
}

/** A whole-number parameter that hosts show as stepped: the framework's integer parameter
    counts its steps but does not call itself discrete, so VST3 hosts see it as continuous. */
class SteppedIntParameter : public juce::AudioParameterInt
{
public:
    using juce::AudioParameterInt::AudioParameterInt;
    bool isDiscrete() const override { return true; }
};
} // namespace

// Creation order is the host's parameter index order: the three knobs, the two velocities,
// then the swing and random switches of each track side by side.
void PlinkrowAudioProcessor::createParameters()
{
    addParameter(globalSwing = new juce::AudioParameterFloat(
                     idFor("globalSwing"), "Global Swing",
                     juce::NormalisableRange<float>(50.0f, 75.0f, 0.1f), 50.0f, withLabel("%")));
    addParameter(globalRandom = new juce::AudioParameterFloat(
                     idFor("globalRandom"), "Global Randomness",
                     juce::NormalisableRange<float>(0.0f, 100.0f, 0.1f), 0.0f, withLabel("%")));
    addParameter(gateMs = new juce::AudioParameterFloat(
                     idFor("gateMs"), "Gate Ms", juce::NormalisableRange<float>(1.0f, 500.0f, 1.0f),
                     25.0f, withLabel("ms")));
    addParameter(normalVelocity =
                     new SteppedIntParameter(idFor("normalVelocity"), "NORMAL", 0, 127, 100));
    addParameter(accentVelocity =
                     new SteppedIntParameter(idFor("accentVelocity"), "ACCENT", 0, 127, 127));

    for (int t = 0; t < numTracks; ++t)
    {
        const juce::String number(t + 1);
        addParameter(trackSwingEnabled[(size_t)t] =
                         new juce::AudioParameterBool(idFor("track" + number + "SwingEnabled"),
                                                      "Track " + number + " Swing Enabled", true));
        addParameter(trackRandomEnabled[(size_t)t] =
                         new juce::AudioParameterBool(idFor("track" + number + "RandomEnabled"),
                                                      "Track " + number + " Random Enabled", true));
    }
}
