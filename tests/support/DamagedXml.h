#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace plinkrow::test
{
/** Inputs on which the framework's own XML parser (juce::XmlDocument, 7.0.5) fails: the first
    two make it loop for ever, the third makes it read past the end of its buffer. */
struct DamagedXml
{
    const char* name;
    std::string bytes;

    juce::MemoryBlock block() const { return {bytes.data(), bytes.size()}; }
};

/** Everything a file holds, empty when it cannot be read. */
inline juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    (void)file.loadFileAsData(bytes);
    return bytes;
}

inline std::vector<DamagedXml> damagedXmlShapes()
{
    return {
        {"empty processing instruction after a tag",
         "<a><?"
         "?>x"}, // split so that it is not read as a trigraph
        // A UTF-16 surrogate written as UTF-8, which UTF-8 does not allow.
        {"invalid UTF-8 in a processing instruction",
         std::string("<map><?pi \xed\xa0\x80?>x</map>", 22)},
        {"header holding a run of 0xFF bytes", "<?xml " + std::string(1000, '\xff') + "?>"},
    };
}
} // namespace plinkrow::test
