#include "support/EditorFixture.h"
#include "support/MenuInspection.h"

#include "files/PlinkrowSettings.h"

// Last: Xlib defines macros (None, Bool) that clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The window repaints only the widgets whose shown state changed. These tests walk it through
// the states a musician sees, on a real (Xvfb) screen, and after each step compare the pixels
// on the screen with a full paint of the same window: a repaint that was skipped, or that missed
// part of a widget, leaves a difference. Painting a part of a window does not give exactly the
// bytes of painting all of it: the framework rasterises edges and gradients from the corner of
// the area it paints, so anti-aliased edges and gradients may differ by a few levels. Stale
// content differs by far more (an empty step dot against a lit one differs by over 100).

namespace
{
using namespace plinkrow::test;

// How long the screen may take to show the repaints a tick asked for.
constexpr int kSettleLimitMs = 1500;
constexpr int kPumpMs = 40;
// Largest difference of a colour channel that still counts as the same pixel.
constexpr int kRasterTolerance = 16;

/** The window's pixels as the X server holds them. */
juce::Image grabFromScreen(juce::Component& component)
{
    juce::Image image(juce::Image::RGB, component.getWidth(), component.getHeight(), true);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return image;
    const auto window = (::Window)(juce::pointer_sized_uint)component.getWindowHandle();
    if (XImage* pixels = XGetImage(display, window, 0, 0, (unsigned)component.getWidth(),
                                   (unsigned)component.getHeight(), AllPlanes, ZPixmap))
    {
        for (int y = 0; y < component.getHeight(); ++y)
            for (int x = 0; x < component.getWidth(); ++x)
            {
                const auto rgb = XGetPixel(pixels, x, y);
                image.setPixelAt(x, y,
                                 juce::Colour((juce::uint8)((rgb >> 16) & 0xff),
                                              (juce::uint8)((rgb >> 8) & 0xff),
                                              (juce::uint8)(rgb & 0xff)));
            }
        XDestroyImage(pixels);
    }
    XCloseDisplay(display);
    return image;
}

juce::Image fullPaint(juce::Component& component)
{
    auto painted = render(component);
    juce::Image opaque(juce::Image::RGB, painted.getWidth(), painted.getHeight(), true);
    juce::Graphics(opaque).drawImageAt(painted, 0, 0);
    return opaque;
}

/** Pixels that differ, and where the first one is. */
struct Difference
{
    int count = 0;
    juce::Point<int> first;
    int largest = 0;
};

int channelDifference(juce::Colour a, juce::Colour b)
{
    return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                     std::abs(a.getBlue() - b.getBlue())});
}

Difference compare(const juce::Image& shown, const juce::Image& expected)
{
    Difference difference;
    for (int y = 0; y < expected.getHeight(); ++y)
        for (int x = 0; x < expected.getWidth(); ++x)
        {
            const int channel =
                channelDifference(shown.getPixelAt(x, y), expected.getPixelAt(x, y));
            if (channel <= kRasterTolerance)
                continue;
            if (difference.count++ == 0)
                difference.first = {x, y};
            difference.largest = std::max(difference.largest, channel);
        }
    return difference;
}

class OnScreenPaint : public EditorFixture, public ::testing::WithParamInterface<double>
{
protected:
    void SetUp() override
    {
        PlinkrowSettings().setUiScale(GetParam());
        openEditor();
        editor->setVisible(true);
        editor->addToDesktop(0);
        runner = std::make_unique<BlockRunner>(*processor, kSampleRate);
        settle();
    }

    void TearDown() override { editor->removeFromDesktop(); }

    /** One refresh tick, then the message loop until the screen shows the full paint or the
        time is up; the difference left. */
    Difference settle()
    {
        tick();
        Difference difference;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)kSettleLimitMs;
        do
        {
            pumpMessages(kPumpMs);
            difference = compare(grabFromScreen(*editor), fullPaint(*editor));
        } while (difference.count > 0 && juce::Time::getMillisecondCounter() < end);
        return difference;
    }

    void expectScreenMatches(const char* state)
    {
        const auto difference = settle();
        EXPECT_EQ(difference.count, 0)
            << state << ": first stale pixel at " << difference.first.toString()
            << ", largest channel difference " << difference.largest;
    }

    /** Runs the transport on by this many sixteenths (120 bpm). */
    void playSixteenths(int sixteenths)
    {
        runner->run((int64_t)(sixteenths * kSamplesPerSixteenth), kBlockSize);
    }

    static constexpr double kSampleRate = 48000.0;
    static constexpr int kSamplesPerSixteenth = 6000;
    static constexpr int kBlockSize = 512;
    std::unique_ptr<BlockRunner> runner;
};

TEST_P(OnScreenPaint, TheScreenShowsWhatAFullPaintShowsInEveryState)
{
    expectScreenMatches("opened");

    auto& pattern = processor->patterns[0];
    processor->selectedTrack.store(2);
    expectScreenMatches("another track selected");

    ModelOperations::toggleMute(processor->tracks, 1);
    ModelOperations::toggleSolo(processor->tracks, 3);
    expectScreenMatches("muted and soloed");

    editor->drumPads[4].onSelect();
    expectScreenMatches("pad flashing");
    juce::Thread::sleep(200);
    expectScreenMatches("pad flash over");

    pattern.steps[4].store(0b1001'0010'0100'1001u);
    pattern.accents[4].store(0b0001'0000'0000'1000u);
    pattern.length[4].store(11);
    expectScreenMatches("steps, accents and a short track");

    processor->selectedTrack.store(4);
    expectScreenMatches("the edited track selected");

    runner->startTransport(0.0, 120.0);
    playSixteenths(1);
    expectScreenMatches("playing, first step");
    for (int step = 0; step < 13; ++step)
    {
        playSixteenths(1);
        expectScreenMatches("playing on");
    }

    editor->patternButtons[2].onClick(2);
    expectScreenMatches("a pattern queued");
    playSixteenths(6);
    expectScreenMatches("the queued pattern playing");

    runner->stopTransport();
    runner->runBlock(kBlockSize);
    expectScreenMatches("stopped");
}

INSTANTIATE_TEST_SUITE_P(Scales, OnScreenPaint, ::testing::Values(1.0, 1.5));
} // namespace
