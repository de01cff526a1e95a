// The now-playing model with the real library, run through Perl as the application runs it,
// against a fake MPRIS player on a private session bus.
#include "app/services/NowPlaying.h"
#include "app/services/QtScheduler.h"
#include "support/AppTestSupport.h"
#include "support/MprisTestBus.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

// Points the session bus variables of this process (which the bridge passes on) at the test bus.
class BusEnvironment
{
public:
    explicit BusEnvironment(const cvnp_test::TestBus& bus)
    {
        save("DBUS_SESSION_BUS_ADDRESS");
        save("XDG_RUNTIME_DIR");
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", bus.dir().c_str(), 1);
    }
    ~BusEnvironment()
    {
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    void save(const std::string& name)
    {
        const char* value = std::getenv(name.c_str());
        m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(NowPlayingBusTest, ShowsThePlayersTrackAndSendsNextToIt)
{
    cvnp_test::TestBus bus;
    ASSERT_TRUE(bus.running());
    ASSERT_TRUE(bus.addPlayer("alpha", {"--status", "Playing", "--title", "Blue in Green", "--artist", "Miles"}));
    BusEnvironment environment(bus);

    LibraryOnlyMediaPlayers players;
    QtScheduler clock;
    NowPlaying model(std::make_shared<PerlNowPlayingBridge>(CVNP_LIBRARY, CVNP_SCRIPT), players, clock);
    model.refresh();
    ASSERT_TRUE(spinUntil([&] { return !model.title().isEmpty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(model.title(), "Blue in Green");
    EXPECT_EQ(model.artist(), "Miles");
    EXPECT_TRUE(model.playing());
    EXPECT_EQ(model.app(), QStringLiteral("System"));

    model.send(NowPlaying::Command::next);
    EXPECT_TRUE(spinUntil([&] { return bus.calls("alpha") == "Next\n"; }, std::chrono::seconds(20)))
        << bus.calls("alpha");
}

} // namespace
