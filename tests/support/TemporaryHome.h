#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace plinkrow::test
{
/** Points HOME and XDG_CONFIG_HOME at a new empty folder for the lifetime of the object and
    removes the folder afterwards. Uses only the standard library, so it can run before JUCE. */
class TemporaryHome
{
public:
    TemporaryHome()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "plinkrow-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        folder = pattern;
        std::filesystem::create_directories(folder / ".config");
        setenv("HOME", folder.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / ".config").c_str(), 1);
    }

    ~TemporaryHome()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    const std::filesystem::path& path() const { return folder; }

private:
    std::filesystem::path folder;
};
} // namespace plinkrow::test
