#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstdlib>

/** What the fuzz targets share: a folder of their own for the files they write, removed when
    the run ends, and a check that stops the run with a message. */
namespace plinkrow::fuzz
{
inline const juce::File& scratchFolder()
{
    struct Folder
    {
        Folder()
            : file(juce::File::getSpecialLocation(juce::File::tempDirectory)
                       .getNonexistentChildFile("plinkrow-fuzz", {}, false))
        {
            if (file.createDirectory().failed())
                std::abort();
        }
        ~Folder() { file.deleteRecursively(); }
        juce::File file;
    };
    static Folder folder;
    return folder.file;
}

inline void require(bool condition, const char* what)
{
    if (!condition)
    {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

inline juce::File writeScratchFile(const char* name, const uint8_t* data, size_t size)
{
    auto file = scratchFolder().getChildFile(name);
    require(file.replaceWithData(data, size), "the scratch file could not be written");
    return file;
}
} // namespace plinkrow::fuzz
