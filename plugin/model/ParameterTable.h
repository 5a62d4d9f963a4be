#pragma once

/** The host parameters in one table: ids, names, ranges, defaults, steps and units. The
    parameter layout, the remote control, the step walk, the editor's knobs and the state
    reader all read them from here. Header-only and free of the framework. */
namespace PlinkrowParameters
{
/** The version every parameter id carries. */
constexpr int kParameterVersion = 1;

/** Any thread. The value held inside [min, max], as juce::jlimit holds it. */
template <typename T> constexpr T clampToRange(T value, T min, T max) noexcept
{
    return value < min ? min : (max < value ? max : value);
}

/** A parameter with a continuous range (shown in steps of `interval`). */
struct ContinuousParameter
{
    const char* id;
    const char* name;
    float min;
    float max;
    float interval;
    float defaultValue;
    /** The unit the host shows and the editor writes after the value. */
    const char* unit;
    /** The editor's caption in front of the value. */
    const char* caption;

    constexpr float clamp(float value) const noexcept { return clampToRange(value, min, max); }
};

/** A whole-number parameter. */
struct WholeNumberParameter
{
    const char* id;
    const char* name;
    int min;
    int max;
    int defaultValue;
};

/** A closed range of whole numbers. */
struct WholeNumberRange
{
    int min;
    int max;

    constexpr int clamp(int value) const noexcept { return clampToRange(value, min, max); }
};

/** One on/off switch per track: id "track<N><idSuffix>", name "Track <N> <nameSuffix>". */
struct TrackSwitch
{
    const char* idSuffix;
    const char* nameSuffix;
    bool defaultValue;
};

constexpr const char* kTrackIdPrefix = "track";
constexpr const char* kTrackNamePrefix = "Track";

// Fields: id, name, min, max, interval, default, unit, caption.
// clang-format off
constexpr ContinuousParameter swing{
    "globalSwing",  "Global Swing",      50.0f, 75.0f,  0.1f, 50.0f, "%",  "SWING"};
constexpr ContinuousParameter randomness{
    "globalRandom", "Global Randomness", 0.0f,  100.0f, 0.1f, 0.0f,  "%",  "RANDOM"};
constexpr ContinuousParameter gate{
    "gateMs",       "Gate Ms",           1.0f,  500.0f, 1.0f, 25.0f, "ms", "GATE"};

// Fields: id, name, min, max, default.
constexpr WholeNumberParameter normalVelocity{"normalVelocity", "NORMAL", 0, 127, 100};
constexpr WholeNumberParameter accentVelocity{"accentVelocity", "ACCENT", 0, 127, 127};
// clang-format on

// What the knobs and the remote control may set. The accent stays strictly above the normal
// velocity, so each range leaves the other one value of room at its end.
constexpr int kLowestSetVelocity = 1;
constexpr int kHighestSetVelocity = accentVelocity.max;
constexpr WholeNumberRange normalVelocitySettable{kLowestSetVelocity, kHighestSetVelocity - 1};
constexpr WholeNumberRange accentVelocitySettable{kLowestSetVelocity + 1, kHighestSetVelocity};

static_assert(swing.clamp(swing.defaultValue) == swing.defaultValue &&
                  randomness.clamp(randomness.defaultValue) == randomness.defaultValue &&
                  gate.clamp(gate.defaultValue) == gate.defaultValue,
              "every default lies inside its range");
static_assert(normalVelocity.min <= normalVelocitySettable.min &&
                  accentVelocitySettable.max <= accentVelocity.max,
              "the settable velocities are values the parameters can hold");
static_assert(normalVelocitySettable.clamp(normalVelocity.defaultValue) ==
                      normalVelocity.defaultValue &&
                  accentVelocitySettable.clamp(accentVelocity.defaultValue) ==
                      accentVelocity.defaultValue &&
                  normalVelocity.defaultValue < accentVelocity.defaultValue,
              "the default velocities are settable, the accent above the normal one");

constexpr TrackSwitch trackSwing{"SwingEnabled", "Swing Enabled", true};
constexpr TrackSwitch trackRandom{"RandomEnabled", "Random Enabled", true};
} // namespace PlinkrowParameters
