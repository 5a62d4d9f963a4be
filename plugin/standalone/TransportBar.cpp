/*
 * A strip of transport controls that holds no transport state. Each gesture goes out through the
 * matching std::function member, and each callback is checked for emptiness first. The show...
 * methods push values back in with dontSendNotification, so showing a value never echoes a
 * callback. Tapping is the only gesture worked out here: TapTempo gets the tap, and its result
 * goes through the slider. resized lays widgets out at fixed widths from the left, puts the two
 * menu buttons at the right and gives the status label the rest.
 */
#include "TransportBar.h"

#include "StandaloneTransport.h"

namespace
{
// Fixed pixel widths for resized. On a 1000-pixel bar the left group ends at x = 530, and the two
// right buttons, their gaps and the margin take 160, which leaves the status label 310 wide; at
// 690 it has none.
constexpr int kGap = 6;
constexpr int kPlayWidth = 64;
constexpr int kTempoWidth = 120;
constexpr int kTapWidth = 44;
constexpr int kPositionWidth = 64;
constexpr int kSoundWidth = 72;
constexpr int kSyncWidth = 124;
constexpr int kSettingsWidth = 78;
constexpr int kStateWidth = 64;
constexpr double kTempoStep = 0.1;
constexpr float kPositionFontHeight = 17.0f;
const juce::Colour kProblemColour{0xffffb347};
} // namespace

TransportBar::TransportBar()
{
    // The button's text comes from showPlaying, so a click must not flip a toggle state of its
    // own.
    playButton.setClickingTogglesState(false);
    playButton.setTooltip("Play or stop (space bar)");
    playButton.onClick = [this]
    {
        if (onPlayStop)
            onPlayStop();
    };

    tempoSlider.setSliderStyle(juce::Slider::IncDecButtons);
    tempoSlider.setIncDecButtonsMode(juce::Slider::incDecButtonsDraggable_AutoDirection);
    // The text box is as tall as the bar less a gap above and below: 36 - 2 * 6 = 24 pixels.
    tempoSlider.setTextBoxStyle(juce::Slider::TextBoxLeft, false, 64, kHeight - 2 * kGap);
    tempoSlider.setRange(StandaloneTransport::kMinTempo, StandaloneTransport::kMaxTempo,
                         kTempoStep);
    tempoSlider.setNumDecimalPlacesToDisplay(1);
    tempoSlider.setTextValueSuffix(" bpm");
    tempoSlider.setValue(StandaloneTransport::kDefaultTempo, juce::dontSendNotification);
    tempoSlider.setTooltip("Tempo: type it, drag the arrows, or tap it");
    tempoSlider.onValueChange = [this]
    {
        if (onTempoChange)
            onTempoChange(tempoSlider.getValue());
    };

    tapButton.setTooltip("Tap the tempo");
    // The high-resolution millisecond counter is turned into seconds for TapTempo, so 1500 ms
    // becomes 1.5.
    tapButton.onClick = [this] { tapAt(juce::Time::getMillisecondCounterHiRes() / 1000.0); };

    positionLabel.setJustificationType(juce::Justification::centred);
    positionLabel.setFont(juce::Font(kPositionFontHeight, juce::Font::bold));
    positionLabel.setText("1.1.1", juce::dontSendNotification);
    positionLabel.setTooltip("Position: bar.beat.sixteenth");

    soundButton.setToggleState(true, juce::dontSendNotification);
    soundButton.setTooltip("Hear the pattern through the built-in drum kit");
    soundButton.onClick = [this]
    {
        if (onSoundChange)
            onSoundChange(soundButton.getToggleState());
    };

    syncButton.setTooltip("Sync: what Play/Stop and the tempo follow (Plinkrow's own, the JACK "
                          "transport or MIDI clock), and whether to send MIDI clock");
    syncButton.onClick = [this]
    {
        if (onSyncMenu)
            onSyncMenu();
    };

    statusLabel.setJustificationType(juce::Justification::centredLeft);
    // Long status text is squeezed to as little as 60% of its width before the label shortens it.
    statusLabel.setMinimumHorizontalScale(0.6f);

    settingsButton.setTooltip("Audio and MIDI devices");
    settingsButton.onClick = [this]
    {
        if (onSettings)
            onSettings();
    };

    stateButton.setTooltip(
        "Save the whole state to a file, load one, or export the selected pattern as a "
        "MIDI file");
    stateButton.onClick = [this]
    {
        if (onStateMenu)
            onStateMenu();
    };

    for (auto* child : std::initializer_list<juce::Component*>{
             &playButton, &tempoSlider, &tapButton, &positionLabel, &soundButton, &syncButton,
             &statusLabel, &settingsButton, &stateButton})
    {
        // The space bar belongs to the transport, whatever was clicked last.
        child->setWantsKeyboardFocus(false);
        addAndMakeVisible(child);
    }
}

TransportBar::~TransportBar() = default;

void TransportBar::tapAt(double seconds)
{
    // A tap changes nothing unless it yields a tempo. That tempo is clamped to the transport's
    // range and sent synchronously, so onTempoChange runs before tapAt returns.
    if (const auto bpm = tapTempo.tap(seconds))
        tempoSlider.setValue(StandaloneTransport::clampTempo(*bpm), juce::sendNotificationSync);
}

void TransportBar::showPlaying(bool isPlaying)
{
    playButton.setButtonText(isPlaying ? "Stop" : "Play");
}

void TransportBar::showTempo(double bpm)
{
    // While the mouse holds the slider, incoming tempos are dropped so they do not fight the drag.
    if (!tempoSlider.isMouseButtonDown())
        tempoSlider.setValue(bpm, juce::dontSendNotification);
}

void TransportBar::showPosition(const juce::String& barBeatSixteenth)
{
    positionLabel.setText(barBeatSixteenth, juce::dontSendNotification);
}

void TransportBar::showSound(bool shouldSound)
{
    soundButton.setToggleState(shouldSound, juce::dontSendNotification);
}

void TransportBar::showSync(const juce::String& sourceName, bool lost)
{
    syncButton.setButtonText("Sync: " + sourceName);
    // A lost source shows in the problem colour. Otherwise the override is removed, and the
    // look-and-feel's text colour applies again.
    if (lost)
        syncButton.setColour(juce::TextButton::textColourOffId, kProblemColour);
    else
        syncButton.removeColour(juce::TextButton::textColourOffId);
}

void TransportBar::enableControls(bool playEnabled, bool tempoEnabled)
{
    playButton.setEnabled(playEnabled);
    tempoSlider.setEnabled(tempoEnabled);
    tapButton.setEnabled(tempoEnabled);
}

void TransportBar::showStatus(const juce::String& text, bool canPlay)
{
    statusLabel.setText(text, juce::dontSendNotification);
    statusLabel.setTooltip(text);
    // The normal colour is looked up on the bar and its parents, not on the label, so a problem
    // colour set here earlier does not carry over.
    statusLabel.setColour(juce::Label::textColourId,
                          canPlay ? findColour(juce::Label::textColourId, true) : kProblemColour);
}

void TransportBar::paint(juce::Graphics& g)
{
    g.fillAll(backgroundColour());
}

void TransportBar::resized()
{
    // Each take slices a fixed width off the left and then a gap, so widgets sit kGap apart.
    auto area = getLocalBounds().reduced(kGap);
    const auto take = [&area](int width)
    {
        auto piece = area.removeFromLeft(width);
        area.removeFromLeft(kGap);
        return piece;
    };
    playButton.setBounds(take(kPlayWidth));
    tempoSlider.setBounds(take(kTempoWidth));
    tapButton.setBounds(take(kTapWidth));
    positionLabel.setBounds(take(kPositionWidth));
    soundButton.setBounds(take(kSoundWidth));
    syncButton.setBounds(take(kSyncWidth));
    // The right-hand buttons are cut only after the left group, and the label gets what remains,
    // so on a narrow bar it shrinks first.
    stateButton.setBounds(area.removeFromRight(kStateWidth));
    area.removeFromRight(kGap);
    settingsButton.setBounds(area.removeFromRight(kSettingsWidth));
    area.removeFromRight(kGap);
    statusLabel.setBounds(area);
}
