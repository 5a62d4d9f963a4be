#pragma once

/** The family a MIDI drum note belongs to and the synthesis settings of one hit of it.

    A hit is the sum of two parts, each with its own exponential decay:
    - the body: a sine that glides from a start pitch down to its end pitch, with an optional
      second, inharmonic sine above it;
    - the rattle: white noise and a cluster of six square waves (the metallic part of hats and
      cymbals), through one state-variable filter. Claps retrigger the rattle a few times
      before its tail.

    Times are time constants in seconds (the level falls to 1/e), so the sound is the same at
    any sample rate. Plain values, safe on any thread. */
class DrumSound
{
public:
    enum class Family
    {
        kick,
        snare,
        rim,
        clap,
        closedHat,
        pedalHat,
        openHat,
        tom,
        crash,
        ride,
        shaker,
        percussion
    };

    enum class FilterMode
    {
        lowPass,
        bandPass,
        highPass
    };

    /** The family of a General MIDI drum note; any note that is no drum of the kit (outside
        the drum range too) is short tuned percussion. */
    static Family familyOf(int note) noexcept;

    /** The sound a note-on of `note` makes. */
    static DrumSound forNote(int note) noexcept;

    Family family = Family::percussion;
    float level = 1.0f;
    float attackSeconds = 0.0005f;

    float bodyLevel = 0.0f;
    float bodyStartHz = 100.0f;
    float bodyEndHz = 100.0f;
    float bodyGlideSeconds = 0.01f;
    float bodyDecaySeconds = 0.1f;
    float overtoneRatio = 1.0f;
    float overtoneLevel = 0.0f;

    float noiseLevel = 0.0f;
    float metalLevel = 0.0f;
    float metalPitchScale = 1.0f;
    FilterMode rattleFilter = FilterMode::highPass;
    float rattleCutoffHz = 1000.0f;
    float rattleResonance = 0.7f;
    float rattleDecaySeconds = 0.1f;
    int rattleBursts = 0;
    float burstSpacingSeconds = 0.01f;
    float burstDecaySeconds = 0.003f;

    /** How long the hit can be heard: until its louder part has fallen by `fallDecibels`. */
    float lengthSeconds(float fallDecibels) const noexcept;
};
