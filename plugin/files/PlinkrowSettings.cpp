#include "PlinkrowSettings.h"

#include "PlinkrowMidiMap.h"

namespace
{
constexpr int kMillisecondsBeforeSaving = 3000;

// The keys of the file, and what a missing key means.
constexpr const char* kDefaultMidiMapKey = "defaultMidiMap";
constexpr const char* kEnablePreviewDuringPlaybackKey = "enablePreviewDuringPlayback";
constexpr const char* kShowStepsOnTrackPadsKey = "showStepsOnTrackPads";
constexpr const char* kSelectedThemeKey = "selectedTheme";
constexpr const char* kUiScaleKey = "uiScale";
constexpr bool kDefaultEnablePreviewDuringPlayback = false;
constexpr bool kDefaultShowStepsOnTrackPads = true;
constexpr const char* kDefaultTheme = "Default.xml";
constexpr double kDefaultUiScale = 1.0;
} // namespace

juce::PropertiesFile::Options PlinkrowSettings::makeOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Plinkrow";
    options.filenameSuffix = "settings";
    options.folderName = "Plinkrow";
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = kMillisecondsBeforeSaving;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File PlinkrowSettings::getSettingsFile()
{
    const auto options = makeOptions();
#if JUCE_LINUX || JUCE_BSD
    // The desktop convention, instead of the framework's visible folder in the home directory.
    const auto configHome = juce::SystemStats::getEnvironmentVariable("XDG_CONFIG_HOME", {});
    const auto base =
        juce::File::isAbsolutePath(configHome) && !configHome.startsWithChar('~')
            ? juce::File(configHome)
            : juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config");
    return base.getChildFile(options.folderName)
        .getChildFile(options.applicationName + "." + options.filenameSuffix);
#else
    return options.getDefaultFile();
#endif
}

PlinkrowSettings::PlinkrowSettings() : juce::PropertiesFile(getSettingsFile(), makeOptions())
{
    valuesAtLastSync = getAllProperties();
}

juce::String PlinkrowSettings::getDefaultMidiMap() const
{
    return getValue(kDefaultMidiMapKey, PlinkrowMidiMaps::chromaticFileName);
}

void PlinkrowSettings::setDefaultMidiMap(const juce::String& mapId)
{
    setValue(kDefaultMidiMapKey, mapId);
    saveIfNeeded();
}

bool PlinkrowSettings::getEnablePreviewDuringPlayback() const
{
    return getBoolValue(kEnablePreviewDuringPlaybackKey, kDefaultEnablePreviewDuringPlayback);
}

void PlinkrowSettings::setEnablePreviewDuringPlayback(bool enabled)
{
    setValue(kEnablePreviewDuringPlaybackKey, enabled);
    saveIfNeeded();
}

bool PlinkrowSettings::getShowStepsOnTrackPads() const
{
    return getBoolValue(kShowStepsOnTrackPadsKey, kDefaultShowStepsOnTrackPads);
}

void PlinkrowSettings::setShowStepsOnTrackPads(bool show)
{
    setValue(kShowStepsOnTrackPadsKey, show);
    saveIfNeeded();
}

juce::String PlinkrowSettings::getSelectedTheme() const
{
    return getValue(kSelectedThemeKey, kDefaultTheme);
}

void PlinkrowSettings::setSelectedTheme(const juce::String& themeFileName)
{
    setValue(kSelectedThemeKey, themeFileName);
    saveIfNeeded();
}

double PlinkrowSettings::getUiScale() const
{
    return getDoubleValue(kUiScaleKey, kDefaultUiScale);
}

void PlinkrowSettings::setUiScale(double scale)
{
    setValue(kUiScaleKey, scale);
    saveIfNeeded();
}

juce::File PlinkrowSettings::getSiblingFolder(const char* name) const
{
    auto folder = getFile().getSiblingFile(name);
    if (!folder.isDirectory())
        (void)folder.createDirectory();
    return folder;
}

juce::File PlinkrowSettings::getMidiMapsDirectory() const
{
    return getSiblingFolder("MidiMaps");
}

juce::File PlinkrowSettings::getThemesDirectory() const
{
    return getSiblingFolder("Themes");
}

// Runs after every change made through this object. The keys this object changed since it
// last looked at the file keep its values; every other key takes what the file holds now, so
// the next save cannot undo what another settings object saved in the meantime.
void PlinkrowSettings::propertyChanged()
{
    const juce::ScopedLock lock(getLock());
    const auto mine = getAllProperties();

    auto& values = getAllProperties();
    values.clear();
    if (!reload())
        values = mine; // an unreadable file: keep everything this object holds

    for (const auto& key : mine.getAllKeys())
        if (!valuesAtLastSync.containsKey(key) || valuesAtLastSync[key] != mine[key])
            values.set(key, mine[key]);
    for (const auto& key : valuesAtLastSync.getAllKeys())
        if (!mine.containsKey(key))
            values.remove(juce::StringRef(key));

    valuesAtLastSync = values;
    juce::PropertiesFile::propertyChanged();
}
