#include "PlinkrowSettings.h"

namespace
{
constexpr int kMillisecondsBeforeSaving = 3000;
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

void PlinkrowSettings::setDefaultMidiMap(const juce::String& mapId)
{
    setValue("defaultMidiMap", mapId);
    saveIfNeeded();
}

void PlinkrowSettings::setEnablePreviewDuringPlayback(bool enabled)
{
    setValue("enablePreviewDuringPlayback", enabled);
    saveIfNeeded();
}

void PlinkrowSettings::setShowStepsOnTrackPads(bool show)
{
    setValue("showStepsOnTrackPads", show);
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
