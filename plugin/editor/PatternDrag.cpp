#include "PluginEditor.h"

#include "engine/PatternRender.h"
#include "files/MidiFileExport.h"

// Dragging a pattern out of the window as a MIDI file: the pattern button reports the drag,
// the window renders the pattern from the current state (on a processor of its own, never the
// one that plays) and hands the file to the drop target.

namespace
{
const juce::String kAppFolderName = "Plinkrow";
const juce::String kDragFolderName = "Dragged MIDI";

/** The user's own cache folder: $XDG_CACHE_HOME when it is an absolute path, else ~/.cache. A
    shared folder such as /tmp would let another user take the name first. */
juce::File userCacheFolder()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable("XDG_CACHE_HOME", {});
    if (juce::File::isAbsolutePath(fromEnvironment))
        return juce::File(fromEnvironment);
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".cache");
}

/** The processor's rate once the host has prepared it, else the render's default. */
double renderSampleRate(const juce::AudioProcessor& processor)
{
    const double rate = processor.getSampleRate();
    if (rate >= PatternRenderRequest::kMinSampleRate &&
        rate <= PatternRenderRequest::kMaxSampleRate)
        return rate;
    return PatternRenderRequest::kDefaultSampleRate;
}
} // namespace

juce::File PlinkrowAudioProcessorEditor::patternDragFile(int pattern)
{
    return userCacheFolder()
        .getChildFile(kAppFolderName)
        .getChildFile(kDragFolderName)
        .getChildFile("Plinkrow Pattern " + juce::String(pattern + 1) + ".mid");
}

juce::Result PlinkrowAudioProcessorEditor::writePatternDragFile(int pattern)
{
    const auto target = patternDragFile(pattern);
    if (const auto folder = target.getParentDirectory().createDirectory(); folder.failed())
        return juce::Result::fail("Cannot make the folder " +
                                  target.getParentDirectory().getFullPathName() + ": " +
                                  folder.getErrorMessage());

    juce::MemoryBlock state;
    audioProcessor.getStateInformation(state);
    PatternRenderRequest request;
    request.patterns = {pattern};
    request.sampleRate = renderSampleRate(audioProcessor);
    if (const double hostBpm = audioProcessor.lastHostBpm.load(); hostBpm > 0.0)
        request.bpm = hostBpm;
    PatternRenderResult rendered;
    if (const auto result = PatternRender::render(state, request, rendered); result.failed())
        return result;
    const auto file = MidiFileExport::build(rendered.events, request.sampleRate, request.bpm,
                                            MidiFileExport::kDefaultTicksPerQuarterNote);
    return MidiFileExport::write(file, target);
}

void PlinkrowAudioProcessorEditor::dragPatternOut(int pattern)
{
    if (const auto written = writePatternDragFile(pattern); written.failed())
    {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon,
                                               "The pattern was not dragged out",
                                               written.getErrorMessage(), "OK", this);
        return;
    }
    juce::DragAndDropContainer::performExternalDragDropOfFiles(
        {patternDragFile(pattern).getFullPathName()}, false, &patternButtons[(size_t)pattern]);
}
