#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The track's name and MIDI note, edited in a call-out box. "OK" hands the trimmed name and
    the chosen note to `onApply` and closes the box; "Cancel" only closes it. Message thread. */
class TrackConfigPopup : public juce::Component
{
public:
    static constexpr int popupWidth = 260;
    static constexpr int popupHeight = 130;

    TrackConfigPopup(const juce::String& name, int note,
                     std::function<void(const juce::String&, int)> callback);
    ~TrackConfigPopup() override;

    void resized() override;

    /** "C2 (36)": the note name with middle C as C4, and the number. */
    static juce::String noteItemText(int note);

    juce::TextEditor nameEditor;
    juce::ComboBox noteBox;
    juce::TextButton okButton{"OK"};
    juce::TextButton cancelButton{"Cancel"};
    std::function<void(const juce::String&, int)> onApply;

private:
    void apply();
    void dismiss();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TrackConfigPopup)
};
