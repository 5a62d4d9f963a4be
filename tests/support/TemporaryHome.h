#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace plinkrow::test
{
/** Points HOME and XDG_CONFIG_HOME at a new empty folder for the lifetime of the object, then
    restores them and removes the folder. Uses only the standard library, so it can run before
    JUCE starts; the test binary's main holds one for the whole run, and tests of user files
    hold their own so that each starts from nothing. */
class TemporaryHome
{
public:
    TemporaryHome() : previousHome(read("HOME")), previousConfigHome(read("XDG_CONFIG_HOME"))
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "plinkrow-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        folder = pattern;
        std::filesystem::create_directories(configHome());
        setenv("HOME", folder.c_str(), 1);
        setenv("XDG_CONFIG_HOME", configHome().c_str(), 1);
    }

    ~TemporaryHome()
    {
        restore("HOME", previousHome);
        restore("XDG_CONFIG_HOME", previousConfigHome);
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    const std::filesystem::path& path() const { return folder; }

    /** For a whole program (the host test tools): points XDG_CACHE_HOME and XDG_DATA_HOME into
        the folder too, for the rest of the run; they are not restored. */
    void coverCacheAndDataForTheRun() const
    {
        const auto cache = folder / ".cache";
        const auto data = folder / ".local" / "share";
        std::filesystem::create_directories(cache);
        std::filesystem::create_directories(data);
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    std::filesystem::path configHome() const { return folder / ".config"; }

private:
    static std::optional<std::string> read(const char* name)
    {
        if (const char* value = std::getenv(name))
            return std::string(value);
        return std::nullopt;
    }

    static void restore(const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }

    std::filesystem::path folder;
    std::optional<std::string> previousHome, previousConfigHome;
};
} // namespace plinkrow::test
