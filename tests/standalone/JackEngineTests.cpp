#include "engine/PluginProcessor.h"
#include "standalone/JackEngine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace
{
/** Sets an environment variable for the fixture's lifetime and restores it afterwards. */
class ScopedEnvironment
{
public:
    ScopedEnvironment(const char* variableName, const std::string& value) : name(variableName)
    {
        if (const char* old = std::getenv(name))
            previous = old;
        setenv(name, value.c_str(), 1);
    }

    ~ScopedEnvironment()
    {
        if (previous)
            setenv(name, previous->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

/** A JACK client with no server to reach: a server name nobody runs, and no implicit start,
    so the test means the same on a machine where some other JACK server runs. */
class JackEngineWithoutServer : public ::testing::Test
{
protected:
    ScopedEnvironment noStart{"JACK_NO_START_SERVER", "1"};
    ScopedEnvironment serverName{"JACK_DEFAULT_SERVER",
                                 "plinkrow-no-such-server-" + std::to_string(getpid())};
    PlinkrowAudioProcessor processor;
    StandaloneTransport transport;
    MonitorKit kit;
    StandaloneEngine engine{processor, transport, kit};
    JackEngine jack{engine};
};
} // namespace

TEST_F(JackEngineWithoutServer, OpenFailsInPlainWordsAndLeavesEverythingClosed)
{
    const auto reason = jack.open();

    EXPECT_EQ(reason, "No JACK server running");
    EXPECT_FALSE(jack.isOpen());
    EXPECT_TRUE(jack.getClientName().isEmpty());
    EXPECT_EQ(jack.getSampleRate(), 0.0);
    EXPECT_EQ(jack.getBufferSize(), 0);
    EXPECT_FALSE(jack.needsReopen());
    EXPECT_EQ(jack.getRollCount(), 0u);
    EXPECT_EQ(processor.getPlayHead(), nullptr) << "the engine was prepared for no client";

    EXPECT_EQ(jack.open(), reason) << "a second attempt fails the same way";
    EXPECT_FALSE(jack.isOpen());
}

TEST_F(JackEngineWithoutServer, CloseWhenNotOpenIsHarmless)
{
    jack.close();
    EXPECT_FALSE(jack.open().isEmpty());
    jack.close();
    jack.close();
    EXPECT_FALSE(jack.isOpen());
    EXPECT_EQ(processor.getPlayHead(), nullptr);
}
