// What the open window costs: the editor on the screen (an X display, Xvfb in a terminal
// without one) with a processor that the app's own engine plays in real time, as the standalone
// app does, and the CPU time it costs per second of wall time. Four cases: scale 1.0 and 1.5,
// the starter groove playing at 120 bpm and the transport stopped.
//
//     xvfb-run -a build/release/bench/plinkrow_editor_cost [seconds per run, default 5]
//                                                          [rounds, default 3]
//
// The cases run in turn, round after round, so that a change of the machine's load falls on all
// of them alike; each line gives the median over the rounds and, for the window, the range.
// Prints one line a case: the CPU time per second of wall time of the window's threads (the
// message thread and the framework's timer thread, which is what the window costs), of the
// engine's thread, and of the whole process, each as a percentage of one core. Two more cases
// open an empty window of the same size instead of the editor: what the framework's own
// window costs on this display, the floor under the editor's figures. The user's files are never
// touched: HOME and the XDG folders point at a temporary folder for the whole run.

#include "support/TemporaryHome.h"

#include "editor/PluginEditor.h"
#include "engine/PluginProcessor.h"
#include "files/PlinkrowSettings.h"
#include "standalone/MonitorKit.h"
#include "standalone/StandaloneEngine.h"
#include "standalone/StandaloneTransport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

// Last: Xlib defines macros (None, Bool) that clash with the headers above.
#include <X11/Xlib.h>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr int kDefaultSecondsPerRun = 5;
constexpr int kDefaultRounds = 3;
// Lets the window map and paint once before the measurement starts.
constexpr int kSettleMs = 1000;

constexpr const char* kEngineThreadName = "plinkrow engine";

double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return (double)t.tv_sec + t.tv_usec / 1.0e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

/** CPU seconds each live thread of this process has run, by thread id, with its name. */
struct ThreadTimes
{
    struct Thread
    {
        std::string name;
        double seconds = 0.0;
    };
    std::map<std::string, Thread> byId;

    static ThreadTimes now()
    {
        ThreadTimes times;
        const juce::File tasks("/proc/self/task");
        for (const auto& task : tasks.findChildFiles(juce::File::findDirectories, false))
        {
            std::ifstream schedstat(task.getChildFile("schedstat").getFullPathName().toStdString());
            double nanoseconds = 0.0;
            if (!(schedstat >> nanoseconds))
                continue;
            const auto name = task.getChildFile("comm").loadFileAsString().trim().toStdString();
            times.byId[task.getFileName().toStdString()] = {name, nanoseconds / 1.0e9};
        }
        return times;
    }

    /** Seconds run since `earlier` by the engine's thread and by every other thread. */
    std::pair<double, double> engineAndOthersSince(const ThreadTimes& earlier) const
    {
        double engine = 0.0, others = 0.0;
        for (const auto& [id, thread] : byId)
        {
            const auto before = earlier.byId.find(id);
            const double ran =
                thread.seconds - (before != earlier.byId.end() ? before->second.seconds : 0.0);
            (thread.name == kEngineThreadName ? engine : others) += ran;
        }
        return {engine, others};
    }
};

/** The app's engine played block by block at the pace of real time on a thread of its own. */
class RealTimePlayer
{
public:
    RealTimePlayer(PlinkrowAudioProcessor& processor, bool playing)
        : engine(processor, transport, kit)
    {
        kit.setEnabled(false);
        engine.prepare(kSampleRate, kBlockSize);
        if (playing)
            transport.play();
        thread = std::thread([this] { run(); });
        pthread_setname_np(thread.native_handle(), kEngineThreadName);
    }

    ~RealTimePlayer()
    {
        running = false;
        thread.join();
        engine.release();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> audio(2, kBlockSize);
        juce::MidiBuffer midi;
        midi.ensureSize(StandaloneEngine::kMidiBytesPerBlock);
        const auto blockDuration = std::chrono::duration<double>(kBlockSize / kSampleRate);
        auto next = std::chrono::steady_clock::now();
        while (running)
        {
            midi.clear();
            engine.processBlock(audio, midi);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(blockDuration);
            std::this_thread::sleep_until(next);
        }
    }

    StandaloneTransport transport;
    MonitorKit kit;
    StandaloneEngine engine;
    std::atomic<bool> running{true};
    std::thread thread;
};

/** The framework's own window with nothing in it but a plain background, at the editor's size. */
class EmptyWindow : public juce::Component
{
public:
    explicit EmptyWindow(double scale)
    {
        setSize(juce::roundToInt(PlinkrowAudioProcessorEditor::designWidth * scale),
                juce::roundToInt(PlinkrowAudioProcessorEditor::designHeight * scale));
    }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::grey); }
};

struct Run
{
    double scale;
    bool playing;
    bool emptyWindow = false;
};

/** One run's CPU, each as a percentage of one core. */
struct Cost
{
    double window = 0.0, engine = 0.0, process = 0.0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

void printCase(const Run& run, const std::vector<Cost>& costs)
{
    std::vector<double> window, engine, process;
    for (const auto& cost : costs)
    {
        window.push_back(cost.window);
        engine.push_back(cost.engine);
        process.push_back(cost.process);
    }
    std::printf("%-12s scale %.1f, %-7s window %.2f %% (%.2f-%.2f), engine %.2f %%, process "
                "%.2f %% of one core\n",
                run.emptyWindow ? "empty window" : "editor", run.scale,
                run.playing ? "playing" : "idle", median(window),
                *std::min_element(window.begin(), window.end()),
                *std::max_element(window.begin(), window.end()), median(engine), median(process));
}

/** Runs each case in turn on the message loop, then stops the loop. */
class Measurement : private juce::Timer
{
public:
    Measurement(std::vector<Run> casesToRun, int secondsPerRun, int roundsToRun)
        : cases(std::move(casesToRun)), seconds(secondsPerRun), rounds(roundsToRun),
          costs(cases.size())
    {
        startNext();
    }

private:
    enum class Phase
    {
        settling,
        measuring
    };

    void startNext()
    {
        if (index >= cases.size() * (size_t)rounds)
        {
            for (size_t i = 0; i < cases.size(); ++i)
                printCase(cases[i], costs[i]);
            std::fflush(stdout);
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        const auto& run = cases[index % cases.size()];
        PlinkrowSettings().setUiScale(run.scale);
        processor = std::make_unique<PlinkrowAudioProcessor>();
        player = std::make_unique<RealTimePlayer>(*processor, run.playing);
        if (run.emptyWindow)
            editor = std::make_unique<EmptyWindow>(run.scale);
        else
            editor.reset(processor->createEditor());
        editor->addToDesktop(juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible(true);
        phase = Phase::settling;
        startTimer(kSettleMs);
    }

    void timerCallback() override
    {
        if (phase == Phase::settling)
        {
            phase = Phase::measuring;
            cpuAtStart = processCpuSeconds();
            threadsAtStart = ThreadTimes::now();
            wallAtStart = juce::Time::getMillisecondCounterHiRes();
            startTimer(seconds * 1000);
            return;
        }
        stopTimer();
        const double cpu = processCpuSeconds() - cpuAtStart;
        const auto [engine, others] = ThreadTimes::now().engineAndOthersSince(threadsAtStart);
        const double wall = (juce::Time::getMillisecondCounterHiRes() - wallAtStart) / 1000.0;
        const auto percent = [wall](double seconds) { return 100.0 * seconds / wall; };
        costs[index % cases.size()].push_back({percent(others), percent(engine), percent(cpu)});

        editor = nullptr;
        player = nullptr;
        processor = nullptr;
        ++index;
        startNext();
    }

    std::vector<Run> cases;
    int seconds;
    int rounds;
    std::vector<std::vector<Cost>> costs;
    size_t index = 0;
    Phase phase = Phase::settling;
    double cpuAtStart = 0.0, wallAtStart = 0.0;
    std::unique_ptr<PlinkrowAudioProcessor> processor;
    std::unique_ptr<RealTimePlayer> player;
    ThreadTimes threadsAtStart;
    std::unique_ptr<juce::Component> editor;
};
// Without a window manager the X server rejects some of the framework's requests (missing
// atoms); an application gets a lenient handler from the framework, this program needs its own.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    XSetErrorHandler(ignoreXError);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultSecondsPerRun;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : kDefaultRounds;
    plinkrow::test::TemporaryHome home;
    home.coverCacheAndDataForTheRun();
    juce::ScopedJuceInitialiser_GUI juce;
    {
        Measurement measurement({{1.0, false, true},
                                 {1.5, false, true},
                                 {1.0, false},
                                 {1.0, true},
                                 {1.5, false},
                                 {1.5, true}},
                                seconds, rounds);
        juce::MessageManager::getInstance()->runDispatchLoop();
    }
    return 0;
}
