#include "UserFileProblems.h"

namespace
{
struct Queue
{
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
    if (text.isEmpty() || q.toldOrQueued.contains(text))
        return;
    q.toldOrQueued.add(text);
    q.pending.add(text);
}

juce::String takeProblemToReport()
{
    auto& q = queue();
    const auto text = q.pending.joinIntoString("\n\n");
    q.pending.clear();
    return text;
}
} // namespace UserFileProblems
