// The standalone application: one window; its settings stay in ~/.config/Plinkrow.settings, where
// the framework's standalone wrapper has always kept the device setup and the plug-in state.

#include "StandaloneWindow.h"

#include "files/SafeXml.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <atomic>
#include <csignal>

namespace
{
// A session ending (SIGTERM, SIGHUP) quits as the window's close button does, so that the
// patterns are kept; the handler only raises a flag that a timer on the message thread reads.
// (The framework already turns SIGINT into a quit.)
std::atomic<bool> endOfSessionSignalled{false};

extern "C" void noteEndOfSession(int)
{
    endOfSessionSignalled.store(true);
}

class EndOfSessionWatch : private juce::Timer
{
public:
    static constexpr int kPollMs = 100;

    EndOfSessionWatch()
    {
        std::signal(SIGTERM, noteEndOfSession);
        std::signal(SIGHUP, noteEndOfSession);
        startTimer(kPollMs);
    }

private:
    void timerCallback() override
    {
        if (!endOfSessionSignalled.exchange(false))
            return;
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }
};

class PlinkrowStandaloneApp : public juce::JUCEApplication
{
public:
    PlinkrowStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        // The framework parses this file itself; a damaged one is kept aside, never parsed.
        const auto file = options.getDefaultFile();
        (void)SafeXml::moveAsideIfInvalid(file, file.withFileExtension(".settings.bak"));
        appProperties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        window = std::make_unique<StandaloneWindow>(getApplicationName(),
                                                    appProperties.getUserSettings());
        window->setVisible(true);
        window->getContentComponent()->grabKeyboardFocus();
        endOfSessionWatch = std::make_unique<EndOfSessionWatch>();
    }

    // Every way out passes here (the close button, a quit from the system, Ctrl+C), so the state
    // is kept here.
    void shutdown() override
    {
        endOfSessionWatch = nullptr;
        if (window != nullptr)
            window->saveState();
        window = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override { quit(); }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<StandaloneWindow> window;
    std::unique_ptr<EndOfSessionWatch> endOfSessionWatch;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new PlinkrowStandaloneApp();
}
