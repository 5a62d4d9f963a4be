#pragma once

/** The item ids of the window's menus, one set per menu: what the menus are built with, what
    their result handlers switch on, and what the tests choose. Ids are the menu's own; 0 is
    never used (it means "dismissed"). */
namespace TrackMenuId
{
enum : int
{
    configure = 1,
    nudgeLeft = 2,
    nudgeRight = 3,
    copy = 4,
    paste = 5,
    clear = 6,
    accentsToSiblings = 7,
    sparse = 8,
    moderate = 9,
    dense = 10,
    coin = 11,
    learnSelectTrack = 21,
    learnMute = 22,
    learnSolo = 23,
    clearSelectTrack = 24,
    clearMute = 25,
    clearSolo = 26,
    learnSwing = 27,
    learnRandom = 28,
    clearSwing = 29,
    clearRandom = 30,
};
} // namespace TrackMenuId

namespace PatternMenuId
{
enum : int
{
    copy = 1,
    paste = 2,
    duplicate = 3,
    clear = 4,
    learn = 10,
    clearBinding = 11,
};
} // namespace PatternMenuId

namespace StepMenuId
{
enum : int
{
    learnStep = 1,
    learnAccent = 2,
    clearStep = 3,
    clearAccent = 4,
};
} // namespace StepMenuId

namespace KnobMenuId
{
enum : int
{
    learn = 1,
    clearBinding = 2,
};
} // namespace KnobMenuId

namespace ConfigMenuId
{
enum : int
{
    setAsDefault = 4,
    previewDuringPlayback = 5,
    about = 6,
    showSteps = 7,
    firstQuantisation = 20,
    firstTheme = 100,
    firstMap = 200,
    saveMappingAs = 300,
    /** The window scales, in the order of PlinkrowAudioProcessorEditor::menuUiScales. */
    firstUiScale = 400,
    undo = 1,
    redo = 2,
};
/** How many files a list of themes or maps offers at most: the ids between its first id and
    the next list's. */
constexpr int maxFilesPerList = 100;
} // namespace ConfigMenuId
