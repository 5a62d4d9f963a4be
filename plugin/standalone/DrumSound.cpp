/*
 * Maps a General MIDI drum note to a family and builds the synthesis preset for it. familyOf tests
 * fixed note sets in order. forNote sends each family to one builder, which sets only the fields
 * that family uses and leaves the rest at the header defaults; the family is stamped last.
 * lengthSeconds turns a preset's decay time constants into the time a hit stays audible.
 */
#include "DrumSound.h"

#include <algorithm>
#include <cmath>

namespace
{
using Family = DrumSound::Family;
using FilterMode = DrumSound::FilterMode;

// General MIDI drum notes.
constexpr int kAcousticBassDrum = 35;
constexpr int kBassDrum = 36;
constexpr int kSideStick = 37;
constexpr int kAcousticSnare = 38;
constexpr int kHandClap = 39;
constexpr int kElectricSnare = 40;
constexpr int kLowFloorTom = 41;
constexpr int kClosedHat = 42;
constexpr int kHighFloorTom = 43;
constexpr int kPedalHat = 44;
constexpr int kLowTom = 45;
constexpr int kOpenHat = 46;
constexpr int kLowMidTom = 47;
constexpr int kHighMidTom = 48;
constexpr int kCrash1 = 49;
constexpr int kHighTom = 50;
constexpr int kRide1 = 51;
constexpr int kChineseCymbal = 52;
constexpr int kRideBell = 53;
constexpr int kTambourine = 54;
constexpr int kSplash = 55;
constexpr int kCrash2 = 57;
constexpr int kVibraslap = 58;
constexpr int kRide2 = 59;
constexpr int kCabasa = 69;
constexpr int kMaracas = 70;
constexpr int kShortGuiro = 73;
constexpr int kLongGuiro = 74;
constexpr int kShaker = 82;
constexpr int kJingleBell = 83;
constexpr int kBelltree = 84;
// The two scratch notes lie below note 35 yet still fall in the shaker family.
constexpr int kScratchPush = 29;
constexpr int kScratchPull = 30;

// This range is used only by percussion(), to give untuned-kit notes inside it a longer body.
constexpr int kFirstDrumNote = 27;
constexpr int kLastDrumNote = 87;

constexpr float kSemitonesPerOctave = 12.0f;

bool isOneOf(int note, std::initializer_list<int> notes) noexcept
{
    return std::find(notes.begin(), notes.end(), note) != notes.end();
}

float octavesAbove(float hz, float semitones) noexcept
{
    return hz * std::exp2(semitones / kSemitonesPerOctave);
}

DrumSound kick(int note) noexcept
{
    constexpr float kDeeperSemitones = -2.0f;
    // Note 35 plays two semitones below note 36, gliding from about 142.5 Hz down to about 44.5
    // Hz.
    const float shift = note == kAcousticBassDrum ? kDeeperSemitones : 0.0f;
    DrumSound s;
    s.level = 1.0f;
    s.bodyLevel = 1.0f;
    s.bodyStartHz = octavesAbove(160.0f, shift);
    s.bodyEndHz = octavesAbove(50.0f, shift);
    s.bodyGlideSeconds = 0.03f;
    s.bodyDecaySeconds = 0.22f;
    // A little low-passed noise that dies within a few milliseconds marks the start of the hit.
    s.noiseLevel = 0.15f;
    s.rattleFilter = FilterMode::lowPass;
    s.rattleCutoffHz = 3000.0f;
    s.rattleDecaySeconds = 0.004f;
    return s;
}

DrumSound snare(int note) noexcept
{
    // Note 40 is tuned higher than note 38, with a brighter and shorter rattle.
    const bool electric = note == kElectricSnare;
    DrumSound s;
    s.level = 0.8f;
    s.bodyLevel = 0.6f;
    s.bodyStartHz = electric ? 260.0f : 230.0f;
    s.bodyEndHz = electric ? 200.0f : 180.0f;
    s.bodyGlideSeconds = 0.02f;
    s.bodyDecaySeconds = 0.05f;
    s.overtoneRatio = 1.83f;
    s.overtoneLevel = 0.3f;
    s.noiseLevel = 0.9f;
    s.rattleFilter = FilterMode::bandPass;
    s.rattleCutoffHz = electric ? 5000.0f : 4000.0f;
    s.rattleResonance = 0.5f;
    s.rattleDecaySeconds = electric ? 0.06f : 0.075f;
    return s;
}

// A high, nearly fixed pitch with a 0.1 ms attack and a very short decay.
DrumSound rim() noexcept
{
    DrumSound s;
    s.level = 0.7f;
    s.attackSeconds = 0.0001f;
    s.bodyLevel = 0.8f;
    s.bodyStartHz = 1800.0f;
    s.bodyEndHz = 1700.0f;
    s.bodyGlideSeconds = 0.002f;
    s.bodyDecaySeconds = 0.01f;
    s.overtoneRatio = 2.7f;
    s.overtoneLevel = 0.4f;
    s.noiseLevel = 0.5f;
    s.rattleFilter = FilterMode::bandPass;
    s.rattleCutoffHz = 3500.0f;
    s.rattleResonance = 2.0f;
    s.rattleDecaySeconds = 0.006f;
    return s;
}

DrumSound clap() noexcept
{
    DrumSound s;
    s.level = 0.9f;
    s.noiseLevel = 1.0f;
    s.rattleFilter = FilterMode::bandPass;
    s.rattleCutoffHz = 1200.0f;
    s.rattleResonance = 1.5f;
    s.rattleDecaySeconds = 0.06f;
    // Three noise bursts 11 ms apart, each with a 3 ms time constant, come before the 60 ms tail;
    // lengthSeconds adds 3 * 0.011 = 0.033 s for them.
    s.rattleBursts = 3;
    s.burstSpacingSeconds = 0.011f;
    s.burstDecaySeconds = 0.003f;
    return s;
}

DrumSound hat(Family family) noexcept
{
    DrumSound s;
    s.family = family;
    s.level = 0.55f;
    s.noiseLevel = 0.5f;
    s.metalLevel = 0.5f;
    s.metalPitchScale = 1.0f;
    s.rattleFilter = FilterMode::highPass;
    s.rattleCutoffHz = 8000.0f;
    s.rattleResonance = 1.0f;
    // All three hats share the metal cluster and the 8 kHz high-pass. Closed decays in 35 ms and
    // open in 250 ms; pedal decays in 15 ms and is also quieter, with a 6 kHz cutoff.
    if (family == Family::closedHat)
        s.rattleDecaySeconds = 0.035f;
    else if (family == Family::pedalHat)
    {
        s.level = 0.45f;
        s.rattleCutoffHz = 6000.0f;
        s.rattleDecaySeconds = 0.015f;
    }
    else
        s.rattleDecaySeconds = 0.25f;
    return s;
}

DrumSound tom(int note) noexcept
{
    constexpr float kLowestTomHz = 80.0f;
    DrumSound s;
    s.level = 0.9f;
    s.bodyLevel = 1.0f;
    // The end pitch rises one semitone per note above 41: note 45 ends at 80 * 2^(4/12), about
    // 100.8 Hz, and starts 1.6 times higher, about 161 Hz.
    s.bodyEndHz = octavesAbove(kLowestTomHz, (float)(note - kLowFloorTom));
    s.bodyStartHz = s.bodyEndHz * 1.6f;
    s.bodyGlideSeconds = 0.05f;
    s.bodyDecaySeconds = 0.2f;
    s.overtoneRatio = 1.5f;
    s.overtoneLevel = 0.15f;
    s.noiseLevel = 0.2f;
    s.rattleFilter = FilterMode::bandPass;
    s.rattleCutoffHz = 1200.0f;
    s.rattleDecaySeconds = 0.02f;
    return s;
}

DrumSound crash(int note) noexcept
{
    DrumSound s;
    s.level = 0.5f;
    s.attackSeconds = 0.001f;
    s.noiseLevel = 0.7f;
    s.metalLevel = 0.3f;
    // The Chinese cymbal lowers the metal cluster; the splash gets a higher cutoff and half the
    // decay of the crashes.
    s.metalPitchScale = note == kChineseCymbal ? 0.8f : 1.2f;
    s.rattleFilter = FilterMode::highPass;
    s.rattleCutoffHz = note == kSplash ? 6000.0f : 4000.0f;
    s.rattleResonance = 0.8f;
    s.rattleDecaySeconds = note == kSplash ? 0.25f : 0.5f;
    return s;
}

DrumSound ride(int note) noexcept
{
    // Start and end pitch are equal, so the body does not glide; the bell note raises the body's
    // level and doubles its decay.
    const bool bell = note == kRideBell;
    DrumSound s;
    s.level = 0.45f;
    s.bodyLevel = bell ? 0.6f : 0.25f;
    s.bodyStartHz = 2500.0f;
    s.bodyEndHz = 2500.0f;
    s.bodyDecaySeconds = bell ? 0.5f : 0.25f;
    s.overtoneRatio = 1.48f;
    s.overtoneLevel = 0.5f;
    s.noiseLevel = 0.3f;
    s.metalLevel = 0.7f;
    s.metalPitchScale = 1.6f;
    s.rattleFilter = FilterMode::bandPass;
    s.rattleCutoffHz = 6500.0f;
    s.rattleResonance = 1.2f;
    s.rattleDecaySeconds = note == kRide2 ? 0.8f : 0.9f;
    return s;
}

DrumSound shaker(int note) noexcept
{
    constexpr float kCutoffStepHz = 250.0f;
    constexpr int kCutoffSteps = 8;
    DrumSound s;
    s.level = 0.5f;
    s.attackSeconds = 0.004f;
    s.noiseLevel = 1.0f;
    // Only tambourine, jingle bell and belltree add the metal cluster; the rest are filtered noise
    // alone.
    s.metalLevel = isOneOf(note, {kTambourine, kJingleBell, kBelltree}) ? 0.5f : 0.0f;
    s.metalPitchScale = 2.0f;
    s.rattleFilter = FilterMode::bandPass;
    // The cutoff varies with note mod 8: maracas (70) gives 70 % 8 = 6, so 4000 + 6 * 250 = 5500
    // Hz.
    s.rattleCutoffHz = 4000.0f + kCutoffStepHz * (float)(note % kCutoffSteps);
    s.rattleResonance = 1.0f;
    s.rattleDecaySeconds = isOneOf(note, {kLongGuiro, kVibraslap}) ? 0.12f : 0.035f;
    return s;
}

DrumSound percussion(int note) noexcept
{
    // Pitch is 220 Hz at note 60 and doubles every 18 notes, clamped to 60-4000 Hz. Note 87 gives
    // 220 * 2^1.5, about 622 Hz; note 0 would give about 21.8 Hz and is raised to 60.
    constexpr float kMiddleHz = 220.0f;
    constexpr int kMiddleNote = 60;
    constexpr float kSemitonesPerOctaveHere = 18.0f; // a gentler rise than the keyboard's
    constexpr float kLowestHz = 60.0f;
    constexpr float kHighestHz = 4000.0f;
    // Notes from 27 to 87 that are no kit drum ring with a 70 ms body; notes outside that range
    // get 40 ms.
    const bool inDrumRange = note >= kFirstDrumNote && note <= kLastDrumNote;
    const float hz =
        std::clamp(kMiddleHz * std::exp2((float)(note - kMiddleNote) / kSemitonesPerOctaveHere),
                   kLowestHz, kHighestHz);
    DrumSound s;
    s.level = 0.6f;
    s.bodyLevel = 1.0f;
    s.bodyStartHz = hz * 1.08f;
    s.bodyEndHz = hz;
    s.bodyGlideSeconds = 0.01f;
    s.bodyDecaySeconds = inDrumRange ? 0.07f : 0.04f;
    s.overtoneRatio = 1.51f;
    s.overtoneLevel = 0.3f;
    s.noiseLevel = 0.3f;
    s.rattleFilter = FilterMode::bandPass;
    // The click's band sits four times above the body pitch, capped at 4 kHz.
    s.rattleCutoffHz = std::min(hz * 4.0f, kHighestHz);
    s.rattleDecaySeconds = 0.004f;
    return s;
}
} // namespace

// Tests run in order and any int is accepted; a note in none of the sets is percussion.
DrumSound::Family DrumSound::familyOf(int note) noexcept
{
    if (isOneOf(note, {kAcousticBassDrum, kBassDrum}))
        return Family::kick;
    if (isOneOf(note, {kAcousticSnare, kElectricSnare}))
        return Family::snare;
    if (note == kSideStick)
        return Family::rim;
    if (note == kHandClap)
        return Family::clap;
    if (note == kClosedHat)
        return Family::closedHat;
    if (note == kPedalHat)
        return Family::pedalHat;
    if (note == kOpenHat)
        return Family::openHat;
    if (isOneOf(note, {kLowFloorTom, kHighFloorTom, kLowTom, kLowMidTom, kHighMidTom, kHighTom}))
        return Family::tom;
    if (isOneOf(note, {kCrash1, kCrash2, kChineseCymbal, kSplash}))
        return Family::crash;
    if (isOneOf(note, {kRide1, kRideBell, kRide2}))
        return Family::ride;
    if (isOneOf(note, {kScratchPush, kScratchPull, kTambourine, kVibraslap, kCabasa, kMaracas,
                       kShortGuiro, kLongGuiro, kShaker, kJingleBell, kBelltree}))
        return Family::shaker;
    return Family::percussion;
}

DrumSound DrumSound::forNote(int note) noexcept
{
    DrumSound sound;
    const auto family = familyOf(note);
    switch (family)
    {
    case Family::kick:
        sound = kick(note);
        break;
    case Family::snare:
        sound = snare(note);
        break;
    case Family::rim:
        sound = rim();
        break;
    case Family::clap:
        sound = clap();
        break;
    case Family::closedHat:
    case Family::pedalHat:
    case Family::openHat:
        sound = hat(family);
        break;
    case Family::tom:
        sound = tom(note);
        break;
    case Family::crash:
        sound = crash(note);
        break;
    case Family::ride:
        sound = ride(note);
        break;
    case Family::shaker:
        sound = shaker(note);
        break;
    case Family::percussion:
        sound = percussion(note);
        break;
    }
    // The family is set here because only hat() sets it itself; the other builders leave the
    // default.
    sound.family = family;
    return sound;
}

float DrumSound::lengthSeconds(float fallDecibels) const noexcept
{
    constexpr float kDecibelsPerNeper = 8.685889638f; // 20 / ln(10)
    // A fall of D dB takes D / 8.686 time constants. For a kick and 60 dB that is 6.91 * max(0.22,
    // 0.004) + 0.0005, about 1.52 s.
    const float timeConstants = fallDecibels / kDecibelsPerNeper;
    const float bursts = (float)rattleBursts * burstSpacingSeconds;
    // A part with zero level does not lengthen the hit.
    const float body = bodyLevel > 0.0f ? bodyDecaySeconds : 0.0f;
    const float rattle = (noiseLevel > 0.0f || metalLevel > 0.0f) ? rattleDecaySeconds : 0.0f;
    return attackSeconds + bursts + timeConstants * std::max(body, rattle);
}
