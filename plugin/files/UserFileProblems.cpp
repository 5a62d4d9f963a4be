/*
 * Keeps one process-wide, lock-guarded queue of problem texts. Each distinct non-empty text is
 * queued only the first time it is noted, and taking the queue empties it while the record of
 * texts already told remains.
 */
#include "UserFileProblems.h"

namespace
{
struct Queue
{
    juce::CriticalSection lock;
    juce::StringArray toldOrQueued;
    juce::StringArray pending;
};

Queue& queue()
{
    static Queue instance;
    return instance;
}
} // namespace

namespace UserFileProblems
{
void noteOnce(const juce::String& text)
{
    auto& q = queue();
    const juce::ScopedLock sl(q.lock);
    if (text.isEmpty() || q.toldOrQueued.contains(text))
        return;
    q.toldOrQueued.add(text);
    q.pending.add(text);
}

juce::String takeProblemToReport()
{
    auto& q = queue();
    const juce::ScopedLock sl(q.lock);
    const auto text = q.pending.joinIntoString("\n\n");
    q.pending.clear();
    return text;
}
} // namespace UserFileProblems
