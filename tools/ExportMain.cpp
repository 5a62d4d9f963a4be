// plinkrow-export: renders a saved Plinkrow state (or a new instance) offline with the engine
// that plays it live and writes what it sends as a Standard MIDI File. Bad input gets a message
// and exit status 1, and no file is written.

#include "ExportOptions.h"

#include "engine/PatternRender.h"
#include "engine/PluginProcessor.h"
#include "files/MidiFileExport.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <unistd.h>

namespace
{
constexpr int kExitFailure = 1;
constexpr int kProgressWidth = 40;
// A render shorter than this shows no progress bar.
constexpr double kProgressAfterMs = 500.0;

int fail(const juce::String& problem)
{
    std::fprintf(stderr, "plinkrow-export: %s\n", problem.toRawUTF8());
    return kExitFailure;
}

/** A progress bar on a terminal's standard error, once a render takes a while. */
class ProgressBar
{
public:
    void show(double fraction)
    {
        if (!onTerminal || juce::Time::getMillisecondCounterHiRes() - startMs < kProgressAfterMs)
            return;
        const int filled = juce::jlimit(0, kProgressWidth, (int)(fraction * kProgressWidth));
        std::fprintf(stderr, "\rRendering [%s%s] %3d%%",
                     juce::String::repeatedString("#", filled).toRawUTF8(),
                     juce::String::repeatedString(" ", kProgressWidth - filled).toRawUTF8(),
                     (int)(fraction * 100.0));
        shown = true;
    }

    ~ProgressBar()
    {
        if (shown)
            std::fprintf(stderr, "\n");
    }

private:
    const bool onTerminal = isatty(STDERR_FILENO) != 0;
    const double startMs = juce::Time::getMillisecondCounterHiRes();
    bool shown = false;
};

juce::Result readState(const ExportOptions& options, juce::MemoryBlock& state)
{
    if (!options.hasState)
        return juce::Result::ok();
    const auto& file = options.state;
    if (!file.existsAsFile())
        return juce::Result::fail("No state file " + file.getFullPathName());
    if (!file.hasReadAccess() || !file.loadFileAsData(state))
        return juce::Result::fail("Cannot read the state file " + file.getFullPathName());
    if (state.isEmpty() ||
        !PlinkrowAudioProcessor::isStateDocument(state.getData(), (int)state.getSize()))
        return juce::Result::fail(file.getFullPathName() + " is not a saved Plinkrow state");
    return juce::Result::ok();
}

int run(const juce::StringArray& arguments)
{
    juce::String problem;
    const auto options = ExportOptions::parse(arguments, problem);
    if (!options)
        return fail(problem + " (plinkrow-export --help shows the options)");
    if (options->showHelp)
    {
        std::printf("%s", ExportOptions::usage().toRawUTF8());
        return 0;
    }

    juce::MemoryBlock state;
    if (const auto read = readState(*options, state); read.failed())
        return fail(read.getErrorMessage());

    PatternRenderResult rendered;
    {
        ProgressBar bar;
        const auto result = PatternRender::render(state, options->request, rendered,
                                                  [&bar](double done) { bar.show(done); });
        if (result.failed())
            return fail(result.getErrorMessage());
    }

    const auto file = MidiFileExport::build(rendered.events, options->request.sampleRate,
                                            options->request.bpm, options->ticksPerQuarterNote);
    if (const auto written = MidiFileExport::write(file, options->output); written.failed())
        return fail(written.getErrorMessage());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // The processor reads the user's settings and MIDI maps as it does in a host.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add(juce::String::fromUTF8(argv[i]));
    return run(arguments);
}
