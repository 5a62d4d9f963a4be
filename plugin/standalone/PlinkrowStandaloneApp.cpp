// The standalone application: one window; its settings stay in ~/.config/Plinkrow.settings, where
// the framework's standalone wrapper has always kept the device setup and the plug-in state.

#include "StandaloneWindow.h"

#include <juce_audio_utils/juce_audio_utils.h>

namespace
{
class PlinkrowStandaloneApp : public juce::JUCEApplication
{
public:
    PlinkrowStandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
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
    }

    void shutdown() override
    {
        window = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->saveState();
        quit();
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<StandaloneWindow> window;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new PlinkrowStandaloneApp();
}
