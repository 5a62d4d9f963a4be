#include "PluginProcessor.h"

#include "model/ParameterTable.h"

namespace
{
namespace Table = PlinkrowParameters;

juce::ParameterID idFor(const juce::String& name)
{
    return {name, Table::kParameterVersion};
}

/** A whole-number parameter that hosts show as stepped: the framework's integer parameter
    counts its steps but does not call itself discrete, so VST3 hosts see it as continuous. */
class SteppedIntParameter : public juce::AudioParameterInt
{
public:
    using juce::AudioParameterInt::AudioParameterInt;
    bool isDiscrete() const override { return true; }
};

juce::AudioParameterFloat* makeParameter(const Table::ContinuousParameter& p)
{
    return new juce::AudioParameterFloat(
        idFor(p.id), p.name, juce::NormalisableRange<float>(p.min, p.max, p.interval),
        p.defaultValue, juce::AudioParameterFloatAttributes().withLabel(p.unit));
}

juce::AudioParameterInt* makeParameter(const Table::WholeNumberParameter& p)
{
    return new SteppedIntParameter(idFor(p.id), p.name, p.min, p.max, p.defaultValue);
}

juce::AudioParameterBool* makeParameter(const Table::TrackSwitch& s, int track)
{
    const juce::String number(track + 1);
    return new juce::AudioParameterBool(
        idFor(Table::kTrackIdPrefix + number + s.idSuffix),
        juce::String(Table::kTrackNamePrefix) + " " + number + " " + s.nameSuffix, s.defaultValue);
}
} // namespace

// Creation order is the host's parameter index order: the three knobs, the two velocities,
// then the swing and random switches of each track side by side.
void PlinkrowAudioProcessor::createParameters()
{
    addParameter(globalSwing = makeParameter(Table::swing));
    addParameter(globalRandom = makeParameter(Table::randomness));
    addParameter(gateMs = makeParameter(Table::gate));
    addParameter(normalVelocity = makeParameter(Table::normalVelocity));
    addParameter(accentVelocity = makeParameter(Table::accentVelocity));

    for (int t = 0; t < numTracks; ++t)
    {
        addParameter(trackSwingEnabled[(size_t)t] = makeParameter(Table::trackSwing, t));
        addParameter(trackRandomEnabled[(size_t)t] = makeParameter(Table::trackRandom, t));
    }
}
