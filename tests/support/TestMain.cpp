#include "TemporaryHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Last: Xlib defines macros (None, Bool) that clash with the headers above.
#include <X11/Xlib.h>

namespace
{
// Without a window manager the X server rejects some of the framework's requests (missing
// atoms); an application gets a lenient handler from the framework, a test binary needs its
// own or the first such error ends the run.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

// Tests never see the real user's files: HOME and XDG_CONFIG_HOME point at a fresh folder
// before any JUCE object exists.
int main(int argc, char** argv)
{
    plinkrow::test::TemporaryHome home;
    XSetErrorHandler(ignoreXError);
    testing::InitGoogleTest(&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
