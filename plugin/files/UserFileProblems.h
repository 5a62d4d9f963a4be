#pragma once

#include <juce_core/juce_core.h>

/** Problems with the user's files that no window was there to show when they happened (a
    settings file that cannot be read, a save that failed, factory themes that could not be
    written). The first open window takes them and tells the user; each text is told once per
    session, however often it is noted again. Any thread may note a problem (a host may create
    an instance, which reads the settings, off the message thread); windows take them on the
    message thread. */
namespace UserFileProblems
{
/** Queues the text unless it was queued before in this session. */
void noteOnce(const juce::String& text);

/** Everything queued since the last call, one problem a paragraph; empty when nothing new. */
juce::String takeProblemToReport();
} // namespace UserFileProblems
