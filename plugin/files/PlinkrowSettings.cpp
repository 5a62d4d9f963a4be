/*
 * Keeps the application preferences in a settings file that this code reads through SafeXml and
 * writes itself, while the framework's PropertiesFile base holds the values in memory and has no
 * file of its own. Each read takes the file's current values, lays the process-wide session
 * changes for that path over them, and merges this object's own edits on top, judged against
 * valuesAtLastSync. Setters save at once; other edits start a delayed save through
 * propertyChanged. When the file cannot be read, or a damaged file cannot be backed up, edits move
 * into the session changes, so every object on that path still sees them until the process ends.
 */
#include "PlinkrowSettings.h"

#include "PlinkrowMidiMap.h"
#include "SafeXml.h"
#include "UserFileProblems.h"

#include <map>

namespace
{
// This is the delay of the timer that propertyChanged starts; setters do not wait for it, because
// each one calls saveIfNeeded itself.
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

// The base class gets these options but an empty file. getSettingsFile builds the real path from
// folderName, applicationName and filenameSuffix, and propertyChanged reads
// millisecondsBeforeSaving.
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
    // An XDG_CONFIG_HOME that is unset, relative or starts with '~' is ignored. Example: with it
    // unset, the result is ~/.config/Plinkrow/Plinkrow.settings.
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

// The base gets juce::File(), so it never reads or writes the file; the real path is held in the
// file member, which the first read uses. A failed read is not returned here, because
// takeValuesFromFile has already queued it for the user.
PlinkrowSettings::PlinkrowSettings()
    : juce::PropertiesFile(juce::File(), makeOptions()), file(getSettingsFile())
{
    (void)takeValuesFromFile(false);
    // Records what was just loaded as the baseline, so only later edits count as this object's own
    // changes in mergeWithFile and keepChangesForTheSession.
    valuesAtLastSync = getAllProperties();
}

PlinkrowSettings::~PlinkrowSettings()
{
    (void)saveIfNeeded();
    // Clearing the flag after the attempt leaves the base class nothing to save, since its own
    // saving would go through the empty file it was given.
    setNeedsToBeSaved(false);
}

juce::File PlinkrowSettings::getBackupFile()
{
    // The backup sits beside the settings file with ".bak" appended to the whole name, for example
    // Plinkrow.settings.bak.
    return getSettingsFile().getSiblingFile(getSettingsFile().getFileName() + ".bak");
}

juce::String PlinkrowSettings::getDefaultMidiMap() const
{
    return getValue(kDefaultMidiMapKey, PlinkrowMidiMaps::chromaticFileName);
}

juce::Result PlinkrowSettings::setDefaultMidiMap(const juce::String& mapId)
{
    // setValue calls propertyChanged only when the stored text differs. Setting the value already
    // held therefore leaves nothing to save and returns ok without touching the file.
    setValue(kDefaultMidiMapKey, mapId);
    return saveIfNeeded();
}

bool PlinkrowSettings::getEnablePreviewDuringPlayback() const
{
    return getBoolValue(kEnablePreviewDuringPlaybackKey, kDefaultEnablePreviewDuringPlayback);
}

juce::Result PlinkrowSettings::setEnablePreviewDuringPlayback(bool enabled)
{
    setValue(kEnablePreviewDuringPlaybackKey, enabled);
    return saveIfNeeded();
}

bool PlinkrowSettings::getShowStepsOnTrackPads() const
{
    return getBoolValue(kShowStepsOnTrackPadsKey, kDefaultShowStepsOnTrackPads);
}

juce::Result PlinkrowSettings::setShowStepsOnTrackPads(bool show)
{
    setValue(kShowStepsOnTrackPadsKey, show);
    return saveIfNeeded();
}

juce::String PlinkrowSettings::getSelectedTheme() const
{
    return getValue(kSelectedThemeKey, kDefaultTheme);
}

juce::Result PlinkrowSettings::setSelectedTheme(const juce::String& themeFileName)
{
    setValue(kSelectedThemeKey, themeFileName);
    return saveIfNeeded();
}

double PlinkrowSettings::getUiScale() const
{
    return getDoubleValue(kUiScaleKey, kDefaultUiScale);
}

juce::Result PlinkrowSettings::setUiScale(double scale)
{
    setValue(kUiScaleKey, scale);
    return saveIfNeeded();
}

juce::File PlinkrowSettings::getSiblingFolder(const char* name) const
{
    // Uses the file member through getFile, not the base's empty file. The path is returned
    // whether or not the folder could be created.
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

namespace
{
constexpr const char* kFileTag = "PROPERTIES";
constexpr const char* kValueTag = "VALUE";
constexpr const char* kNameAttribute = "name";
constexpr const char* kValueAttribute = "val";

/** Changes that could not be written: kept for the rest of the session and laid over what
    every settings object reads from the file. */
struct SessionChanges
{
    // Keys whose values are set on every read of this path.
    juce::StringPairArray values;
    // Keys deleted from every read of this path.
    juce::StringArray removedKeys;

    // Removals run first and kept values are added afterwards, so a kept value replaces whatever
    // the file holds for that key.
    void layOver(juce::StringPairArray& fileValues) const
    {
        for (const auto& key : removedKeys)
            fileValues.remove(juce::StringRef(key));
        fileValues.addArray(values);
    }

    void clear()
    {
        values.clear();
        removedKeys.clear();
    }
};

/** The changes kept for one settings file (tests point several homes at one process). */
SessionChanges& sessionChangesFor(const juce::File& file)
{
    // Holds one entry per full path, created empty on first use and shared by every settings
    // object in the process until it ends.
    static std::map<juce::String, SessionChanges> changes;
    return changes[file.getFullPathName()];
}

// The layout the framework's PropertiesFile writes, so files stay readable both ways; a value
// written by it as XML child content reads back as that content's text.
juce::StringPairArray valuesFromDocument(const juce::XmlElement& root)
{
    juce::StringPairArray values;
    if (!root.hasTagName(kFileTag))
        return values;
    for (const auto* e : root.getChildWithTagNameIterator(kValueTag))
    {
        const auto name = e->getStringAttribute(kNameAttribute);
        // Entries without a name are skipped. If a name repeats, the last entry wins, because set
        // replaces the earlier value.
        if (name.isEmpty())
            continue;
        // A value stored as child XML reads back as that element's single-line text without a
        // header. Otherwise the val attribute is used, which is empty when absent.
        const auto* content = e->getFirstChildElement();
        values.set(name, content != nullptr
                             ? content->toString(
                                   juce::XmlElement::TextFormat().singleLine().withoutHeader())
                             : e->getStringAttribute(kValueAttribute));
    }
    return values;
}

std::unique_ptr<juce::XmlElement> documentFromValues(const juce::StringPairArray& values)
{
    // Always writes each value as a val attribute, in the order the keys are held.
    auto root = std::make_unique<juce::XmlElement>(kFileTag);
    for (int i = 0; i < values.size(); ++i)
    {
        auto* e = root->createNewChildElement(kValueTag);
        e->setAttribute(kNameAttribute, values.getAllKeys()[i]);
        e->setAttribute(kValueAttribute, values.getAllValues()[i]);
    }
    return root;
}

bool isDocumentOfSettings(const SafeXml::FileReading& reading)
{
    // A parsed file whose root is not PROPERTIES counts as damaged, the same as an unparsable one.
    return reading.wasParsed() && reading.root->hasTagName(kFileTag);
}
} // namespace

juce::Result PlinkrowSettings::takeValuesFromFile(bool forSaving)
{
    const auto reading = SafeXml::readFile(file);
    const auto where = file.getFullPathName();
    juce::StringPairArray fileValues;

    // An unreadable file is never replaced. When saving, this object's edits move into the session
    // changes and nothing is merged, so save writes nothing. Otherwise, only the session changes
    // are laid over empty values.
    if (reading.status == SafeXml::FileReading::Status::unreadable)
    {
        UserFileProblems::noteOnce("The settings file " + where + " cannot be read (" +
                                   reading.problem +
                                   "). Plinkrow leaves it alone and keeps preference changes "
                                   "only until it closes.");
        const auto failure = juce::Result::fail(where + " cannot be read: " + reading.problem);
        if (forSaving)
        {
            keepChangesForTheSession();
            return failure;
        }
        sessionChangesFor(file).layOver(fileValues);
        mergeWithFile(fileValues);
        return failure;
    }

    // The file exists but is not a settings document. Its values read as empty. Only a save first
    // copies it to the backup; if that copy fails, the edits stay in memory and nothing is
    // written.
    if (reading.status != SafeXml::FileReading::Status::missing && !isDocumentOfSettings(reading))
    {
        const auto backup = getBackupFile();
        UserFileProblems::noteOnce(
            "The settings file " + where + " is damaged (" +
            (reading.problem.isNotEmpty() ? reading.problem : "it is not a settings file") +
            "). Plinkrow uses the default preferences and keeps the file "
            "as " +
            backup.getFullPathName() + " when it saves.");
        if (forSaving && !file.copyFileTo(backup))
        {
            UserFileProblems::noteOnce("The damaged settings file " + where +
                                       " could not be copied to " + backup.getFullPathName() +
                                       ", so it is left as it is.");
            keepChangesForTheSession();
            return juce::Result::fail(where + " could not be kept as " + backup.getFileName());
        }
    }
    else if (reading.wasParsed())
    {
        fileValues = valuesFromDocument(*reading.root);
    }

    // Reached for a missing file, a valid one, or a damaged one that was backed up or read without
    // saving. In the first and last cases fileValues is empty, so only session changes and this
    // object's edits remain.
    sessionChangesFor(file).layOver(fileValues);
    mergeWithFile(fileValues);
    return juce::Result::ok();
}

// The keys this object changed since it last looked at the file keep its values; every other
// key takes what the file holds now, so a save cannot undo what another settings object saved
// in the meantime.
void PlinkrowSettings::mergeWithFile(const juce::StringPairArray& fileValues)
{
    // Taken as a copy, because the reference below is overwritten with the file's values next.
    const auto mine = getAllProperties();
    auto& values = getAllProperties();
    values = fileValues;

    // Example: last sync {theme A, scale 1}, this object set scale 2, and the file now holds
    // {theme B, scale 1}; the result is {theme B, scale 2}.
    for (const auto& key : mine.getAllKeys())
        if (!valuesAtLastSync.containsKey(key) || valuesAtLastSync[key] != mine[key])
            values.set(key, mine[key]);
    // A key this object removed since the last sync is removed even if the file still holds it.
    for (const auto& key : valuesAtLastSync.getAllKeys())
        if (!mine.containsKey(key))
            values.remove(juce::StringRef(key));

    // The merged set becomes the new baseline, so these edits no longer count as this object's
    // own.
    valuesAtLastSync = values;
}

void PlinkrowSettings::keepChangesForTheSession()
{
    auto& changes = sessionChangesFor(file);
    const auto& mine = getAllProperties();
    // Each key added or changed since the last sync is kept with its value and taken off the
    // removed list. Each removed key is dropped from the kept values and recorded as removed.
    for (const auto& key : mine.getAllKeys())
        if (!valuesAtLastSync.containsKey(key) || valuesAtLastSync[key] != mine[key])
        {
            changes.values.set(key, mine[key]);
            changes.removedKeys.removeString(key);
        }
    for (const auto& key : valuesAtLastSync.getAllKeys())
        if (!mine.containsKey(key))
        {
            changes.values.remove(juce::StringRef(key));
            changes.removedKeys.addIfNotAlreadyThere(key);
        }
    // This object's values stay as they are but become the baseline, since the session changes now
    // carry the edits into every later read.
    valuesAtLastSync = mine;
}

juce::Result PlinkrowSettings::save()
{
    const juce::ScopedLock lock(getLock());
    // Stops any pending delayed save, because this call does its work.
    delayedSave.stopTimer();

    const auto taken = takeValuesFromFile(true);
    if (taken.failed())
    {
        // The edits now live in the session changes. Clearing the flag means saveIfNeeded does not
        // retry the failed save until something changes again.
        setNeedsToBeSaved(false);
        return taken;
    }

    // Writes the merged set: the file's values, the session changes and this object's edits.
    const auto written = SafeXml::writeFile(*documentFromValues(getAllProperties()), file);
    setNeedsToBeSaved(false);
    if (written.failed())
    {
        UserFileProblems::noteOnce("The preferences could not be saved to " +
                                   file.getFullPathName() + ": " + written.getErrorMessage() +
                                   ". Changes are kept only until Plinkrow closes.");
        // Every value, not only this object's edits, is kept for the session, so later reads of
        // this path return what this save meant to write.
        sessionChangesFor(file).values.addArray(getAllProperties());
        return juce::Result::fail(file.getFullPathName() + ": " + written.getErrorMessage());
    }
    // The file now holds the kept changes, so they no longer need to be laid over it.
    sessionChangesFor(file).clear();
    return juce::Result::ok();
}

juce::Result PlinkrowSettings::saveIfNeeded()
{
    const juce::ScopedLock lock(getLock());
    return needsToBeSaved() ? save() : juce::Result::ok();
}

// Runs after every change made through this object: the framework's own handling would save
// through its file, which it does not have here.
void PlinkrowSettings::propertyChanged()
{
    setNeedsToBeSaved(true);
    sendChangeMessage();
    // With the fixed 3000 ms, the timer path is taken. A delay of zero would save at once, and a
    // negative one would leave saving to explicit calls.
    const int delay = makeOptions().millisecondsBeforeSaving;
    if (delay > 0)
        delayedSave.startTimer(delay);
    else if (delay == 0)
        (void)saveIfNeeded();
}
