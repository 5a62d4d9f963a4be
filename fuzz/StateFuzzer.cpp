// Saved state bytes through setStateInformation: no crash, leak or hang; bytes that are not a
// Plinkrow state tree change nothing; an accepted document, saved again, loads into a fresh
// processor and saves as the very same bytes.

#include "ProcessorSupport.h"

#include "engine/TreeStreamCheck.h"

using plinkrow::fuzz::require;
using plinkrow::fuzz::stateOf;

namespace
{
/** Whether the bytes hold a tree the processor takes as its document. The stream check comes
    first: the framework's reader must never see an incomplete stream. */
bool isPlinkrowDocument(const uint8_t* data, size_t size)
{
    if (size == 0 || !isCompleteTreeStream(data, size))
        return false;
    const auto tree = juce::ValueTree::readFromData(data, size);
    return tree.isValid() && tree.hasType("PlinkrowState");
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    plinkrow::fuzz::useScratchHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The framework's interface counts bytes in an int.
    if (size > (size_t)std::numeric_limits<int>::max())
        return 0;

    PlinkrowAudioProcessor processor;
    const auto before = stateOf(processor);
    processor.setStateInformation(data, (int)size);
    const auto after = stateOf(processor);

    if (!isPlinkrowDocument(data, size))
    {
        require(after == before, "bytes that are no state document changed the state");
        return 0;
    }

    PlinkrowAudioProcessor fresh;
    fresh.setStateInformation(after.getData(), (int)after.getSize());
    require(stateOf(fresh) == after, "a saved state loads into a fresh processor differently");
    return 0;
}
