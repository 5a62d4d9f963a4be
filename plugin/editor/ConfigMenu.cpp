/*
 * Builds and answers the editor's configuration popup menu. showConfigContextMenu lists the map
 * and theme files once, builds the menu from that list, and hands the same list to the result
 * handler, so a chosen id is turned back into the file that was shown. Choosing a map or a
 * quantisation goes through recordEdit; a theme, a window scale or a preference is applied and
 * stored in the settings. Saving the current mapping opens an asynchronous file chooser that
 * writes a map file and makes it the current map, and problems with user files are reported after
 * every menu result.
 */
#include "MenuIds.h"
#include "PluginEditor.h"
#include "popups/AboutPopup.h"

#include "files/PlinkrowMidiMap.h"
#include "files/UserFileProblems.h"
#include "theme/PlinkrowThemeManager.h"

// The configuration menu: undo and redo, MIDI maps (choose, save as, set as default), the two
// preferences, pattern change quantisation, themes, the window scale and About.

namespace
{
// These values are read and written as single values, with no ordering against other memory.
constexpr auto relaxed = std::memory_order_relaxed;

/** The "*.xml" files directly in a folder, sorted by full path ignoring case (ties broken by
    exact comparison so the order is stable), at most as many as the menu has ids for. */
juce::Array<juce::File> listXmlFiles(const juce::File& folder)
{
    // Only the folder itself is searched, not its subfolders. Files past maxFilesPerList are
    // dropped after sorting, so each index that is kept has an id for it.
    auto files = folder.findChildFiles(juce::File::findFiles, false, "*.xml");
    std::sort(files.begin(), files.end(),
              [](const juce::File& a, const juce::File& b)
              {
                  const int order = a.getFullPathName().compareIgnoreCase(b.getFullPathName());
                  return order != 0 ? order < 0 : a.getFullPathName() < b.getFullPathName();
              });
    if (files.size() > ConfigMenuId::maxFilesPerList)
        files.removeRange(ConfigMenuId::maxFilesPerList, files.size());
    return files;
}

/** "75 %" for 0.75. */
juce::String percentLabel(double scale)
{
    return juce::String(juce::roundToInt(scale * 100.0)) + " %";
}

constexpr int numMenuUiScales = (int)PlinkrowAudioProcessorEditor::menuUiScales.size();
} // namespace

void PlinkrowAudioProcessorEditor::showConfigContextMenu()
{
    // The list is captured by value, so the handler resolves ids against the exact files the menu
    // showed, even if the folders change while it is open.
    auto files = listConfigMenuFiles();
    showMenu(buildConfigMenu(files), configButton,
             [files](PlinkrowAudioProcessorEditor& editor, int id)
             {
                 editor.handleConfigMenuResult(id, files);
                 // Runs after the result is handled, so a problem met while loading a chosen map
                 // or theme is shown at once.
                 editor.showUserFileProblems();
             });
}

PlinkrowAudioProcessorEditor::ConfigMenuFiles PlinkrowAudioProcessorEditor::listConfigMenuFiles()
{
    ConfigMenuFiles files;
    const auto mapsFolder = settings.getMidiMapsDirectory();
    // The factory maps are written before listing, so they appear in the menu.
    PlinkrowMidiMaps::ensureFactoryMapsExist(mapsFolder);
    files.maps = listXmlFiles(mapsFolder);
    files.themes = listXmlFiles(settings.getThemesDirectory());
    return files;
}

juce::PopupMenu PlinkrowAudioProcessorEditor::buildConfigMenu(const ConfigMenuFiles& files)
{
    juce::PopupMenu menu, maps, quantisation, themes, scales;
    for (auto* m : {&menu, &maps, &quantisation, &themes, &scales})
        m->setLookAndFeel(&plinkrowLookAndFeel);

    addUndoAndRedoItems(menu);
    menu.addSeparator();

    for (int i = 0; i < files.maps.size(); ++i)
    {
        const auto& file = files.maps.getReference(i);
        // A map that has been modified ticks no entry, even when its file name matches.
        const bool current =
            !audioProcessor.midiMapModified && file.getFileName() == audioProcessor.midiMapId;
        maps.addItem(ConfigMenuId::firstMap + i, file.getFileNameWithoutExtension(), true, current);
    }
    maps.addSeparator();
    maps.addItem(ConfigMenuId::saveMappingAs, "Save Current Mapping As...", true, false);
    maps.addItem(ConfigMenuId::setAsDefault, "Set as Default", true, false);
    menu.addSubMenu("MIDI Mapping", maps);

    menu.addItem(ConfigMenuId::previewDuringPlayback, "Allow track preview during playback", true,
                 audioProcessor.enablePreviewDuringPlayback.load(relaxed));
    menu.addItem(ConfigMenuId::showSteps, "Show steps on track pads", true, showStepsOnTrackPads);

    // The index q is both the label's position and the value stored when that entry is chosen, so
    // the labels must stay in the order of the stored values.
    const int current = audioProcessor.patternChangeQuantisation.load(relaxed);
    const char* quantisationLabels[] = {"Immediate", "Next Beat", "Next Pattern"};
    for (int q = 0; q < 3; ++q)
        quantisation.addItem(ConfigMenuId::firstQuantisation + q, quantisationLabels[q], true,
                             q == current);
    menu.addSubMenu("Pattern Change", quantisation);

    const auto selectedTheme = settings.getSelectedTheme();
    for (int i = 0; i < files.themes.size(); ++i)
    {
        const auto& file = files.themes.getReference(i);
        themes.addItem(ConfigMenuId::firstTheme + i, file.getFileNameWithoutExtension(), true,
                       file.getFileName() == selectedTheme);
    }
    menu.addSubMenu("Themes", themes);

    // Ticked only at the exact size a scale gives: a window dragged in between ticks none.
    for (int i = 0; i < numMenuUiScales; ++i)
    {
        const double scale = menuUiScales[(size_t)i];
        scales.addItem(ConfigMenuId::firstUiScale + i, percentLabel(scale), true,
                       getWidth() == juce::roundToInt(designWidth * scale));
    }
    menu.addSubMenu("UI Scale", scales);

    menu.addSeparator();
    menu.addItem(ConfigMenuId::about, "About...", true, false);
    return menu;
}

void PlinkrowAudioProcessorEditor::handleConfigMenuResult(int id, const ConfigMenuFiles& files)
{
    // Each index is tested only against the size of its own list; an id below a range's start
    // gives a negative index and falls through to the next test.
    const int mapIndex = id - ConfigMenuId::firstMap;
    const int themeIndex = id - ConfigMenuId::firstTheme;
    const int scaleIndex = id - ConfigMenuId::firstUiScale;

    if (id == ConfigMenuId::undo)
    {
        undoLastEdit();
    }
    else if (id == ConfigMenuId::redo)
    {
        redoLastEdit();
    }
    else if (id == ConfigMenuId::saveMappingAs)
    {
        launchSaveMappingDialog();
    }
    else if (mapIndex >= 0 && mapIndex < files.maps.size())
    {
        const auto& map = files.maps.getReference(mapIndex);
        // Changes the current map through recordEdit under a label naming the map. The pads and
        // steps are refreshed afterwards because a map carries track names and notes.
        recordEdit("MIDI mapping " + map.getFileNameWithoutExtension(),
                   [&] { audioProcessor.setCurrentMidiMap(map.getFileName()); });
        refreshPads();
        refreshSteps();
    }
    else if (themeIndex >= 0 && themeIndex < files.themes.size())
    {
        chooseTheme(files.themes.getReference(themeIndex));
    }
    else if (scaleIndex >= 0 && scaleIndex < numMenuUiScales)
    {
        setUiScale(menuUiScales[(size_t)scaleIndex]);
    }
    else if (id == ConfigMenuId::setAsDefault)
    {
        // Stores the current map's id as the default.
        PlinkrowSettings().setDefaultMidiMap(audioProcessor.midiMapId);
    }
    else if (id == ConfigMenuId::previewDuringPlayback)
    {
        auto& flag = audioProcessor.enablePreviewDuringPlayback;
        // The flag is flipped and its new value is written to the settings, so the choice is kept.
        const bool enabled = !flag.load();
        flag.exchange(enabled);
        PlinkrowSettings().setEnablePreviewDuringPlayback(enabled);
    }
    else if (id == ConfigMenuId::about)
    {
        showAboutPopup();
    }
    else if (id == ConfigMenuId::showSteps)
    {
        // The new value is pushed into every pad, each pad is repainted, and the value is stored
        // in the settings.
        showStepsOnTrackPads = !showStepsOnTrackPads;
        for (auto& pad : drumPads)
        {
            pad.showSteps = showStepsOnTrackPads;
            pad.repaint();
        }
        PlinkrowSettings().setShowStepsOnTrackPads(showStepsOnTrackPads);
    }
    else if (id >= ConfigMenuId::firstQuantisation && id < ConfigMenuId::firstQuantisation + 3)
    {
        // Stores the offset of the id from the first quantisation id, which is 0, 1 or 2.
        recordEdit("Pattern change",
                   [&] {
                       audioProcessor.patternChangeQuantisation.store(
                           id - ConfigMenuId::firstQuantisation, relaxed);
                   });
    }
}

void PlinkrowAudioProcessorEditor::chooseTheme(const juce::File& theme)
{
    // A refused file returns before anything else, so the saved theme selection and the
    // look-and-feel stay as they were.
    if (!PlinkrowThemeManager::loadTheme(theme))
        return;
    settings.setSelectedTheme(theme.getFileName());
    plinkrowLookAndFeel.applyTheme();
    repaint();
    // The editor and each direct child are repainted so the new colours show everywhere.
    for (auto* child : getChildren())
        child->repaint();
}

AboutPopup* PlinkrowAudioProcessorEditor::showAboutPopup()
{
    auto* popup = new AboutPopup(); // owned by its own "OK" button, see AboutPopup
    addAndMakeVisible(popup);
    placeAboutPopup(*popup);
    popup->toFront(true);
    return popup;
}

void PlinkrowAudioProcessorEditor::placeAboutPopup(AboutPopup& popup)
{
    // The scale is set before centring because setting the centre accounts for the component's
    // transform, so the scaled popup lands in the middle.
    popup.setTransform(juce::AffineTransform::scale(uiScale));
    popup.setCentrePosition(getWidth() / 2, getHeight() / 2);
}

//==============================================================================
// Saving the current names and notes as a map file

void PlinkrowAudioProcessorEditor::launchSaveMappingDialog()
{
    // The chooser starts at "My Mapping.xml" in the maps folder; true asks for the platform's own
    // dialog.
    auto chooser = std::make_shared<juce::FileChooser>(
        "Save MIDI Mapping", settings.getMidiMapsDirectory().getChildFile("My Mapping.xml"),
        "*.xml", true);
    const int flags = juce::FileBrowserComponent::saveMode |
                      juce::FileBrowserComponent::canSelectFiles |
                      juce::FileBrowserComponent::warnAboutOverwriting;
    // The shared pointer is captured in the callback, which keeps the chooser alive until the
    // asynchronous dialog finishes.
    chooser->launchAsync(flags,
                         [safeThis = SafePointer<PlinkrowAudioProcessorEditor>(this),
                          chooser](const juce::FileChooser& finished)
                         {
                             const auto chosen = finished.getResult();
                             // The SafePointer is null if the editor was deleted while the dialog
                             // was open, and an empty File means the dialog was cancelled.
                             if (safeThis != nullptr && chosen != juce::File())
                                 safeThis->saveCurrentMappingAs(chosen);
                         });
}

void PlinkrowAudioProcessorEditor::saveCurrentMappingAs(const juce::File& chosen)
{
    if (chosen == juce::File())
        return;
    // Forces the extension so that listXmlFiles finds the file: "Drums" and "Drums.txt" both
    // become "Drums.xml".
    const auto file = chosen.withFileExtension(".xml");

    PlinkrowMidiMap map;
    map.name = file.getFileNameWithoutExtension();
    for (int t = 0; t < PlinkrowModel::kNumTracks; ++t)
    {
        map.trackNames[(size_t)t] = audioProcessor.instanceConfig.padNames[(size_t)t];
        map.notes[(size_t)t] = audioProcessor.tracks[(size_t)t].midiNote.load(relaxed);
    }

    const auto saved = PlinkrowMidiMaps::save(file, map);
    // On failure a warning names the path and the error, and the current map is left as it was.
    if (saved.failed())
    {
        juce::AlertWindow::showMessageBoxAsync(
            juce::MessageBoxIconType::WarningIcon, "The MIDI mapping was not saved",
            "Could not write " + file.getFullPathName() + ":\n" + saved.getErrorMessage());
        return;
    }
    // Made current by file name, which is how the menu picks which map to tick.
    audioProcessor.setCurrentMidiMap(file.getFileName());
    refreshPads();
}

void PlinkrowAudioProcessorEditor::showUserFileProblems()
{
    const auto problems = UserFileProblems::takeProblemToReport();
    // A box appears only when there is problem text to show.
    if (problems.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon,
                                               "Plinkrow's files", problems);
}
