#include "TemporaryHome.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// Tests never see the real user's files: HOME and XDG_CONFIG_HOME point at a fresh folder
// before any JUCE object exists.
int main(int argc, char** argv)
{
    plinkrow::test::TemporaryHome home;
    testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
