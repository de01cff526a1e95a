// The now-playing model with the real library, run through Perl as the application runs it,
// against a fake MPRIS player on a private session bus.
#include "app/services/NowPlaying.h"
#include "app/services/QtScheduler.h"
#include "support/AppTestSupport.h"
#include "support/MprisTestBus.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstdlib>
#include <functional>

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

// The library gives a command half a second to reach the bus and a player, and says so when the
// machine did not run them in that time. Those reasons mean "too slow this time", not a fault of
// the road under test: the command is sent again, up to a limit, until it gets another answer.
bool tooSlowThisTime(const QString& detail)
{
    static const QStringList slow = {QStringLiteral("the session bus could not be reached"),
                                     QStringLiteral("the session bus did not list the media players"),
                                     QStringLiteral("no media player answered")};
    return slow.contains(detail);
}

// Sends `command` until it reaches the player or fails for a reason other than time; the failures'
// details, the slow ones left out.
std::vector<QString>
sendUntilAnswered(NowPlaying& model, NowPlaying::Command command, const std::function<bool()>& reached)
{
    std::vector<QString> details;
    QObject::connect(&model, &NowPlaying::commandFailed, [&details](const QString&, const QString& detail) {
        details.push_back(detail);
    });
    for (int attempt = 0; attempt < 20; ++attempt) {
        details.clear();
        model.send(command);
        if (!spinUntil([&] { return reached() || !details.empty(); }, std::chrono::seconds(60)))
            break;
        if (details.empty() || !tooSlowThisTime(details.front()))
            break;
    }
    return details;
}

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

    const auto failures =
        sendUntilAnswered(model, NowPlaying::Command::next, [&] { return bus.calls("alpha") == "Next\n"; });
    EXPECT_TRUE(failures.empty()) << failures.front().toStdString();
    EXPECT_EQ(bus.calls("alpha"), "Next\n");
}

// The real library through Perl: a command the player refuses, and one with no player left on
// the bus, come back as a failure with the library's reason.
TEST(NowPlayingBusTest, ACommandThePlayerDoesNotTakeComesBackAsAFailure)
{
    struct Case
    {
        std::string name;
        bool withPlayer;
        std::string reason;
    };
    const Case cases[] = {
        {"refused",
         true,
         "the player refused the command (org.mpris.MediaPlayer2.alpha): org.corvelle.Test.Error.Refused"},
        {"player gone", false, "no media player is running"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cvnp_test::TestBus bus;
        ASSERT_TRUE(bus.running());
        if (c.withPlayer) {
            ASSERT_TRUE(bus.addPlayer("alpha", {"--title", "Blue in Green", "--fail-commands"}));
        }
        BusEnvironment environment(bus);

        LibraryOnlyMediaPlayers players;
        QtScheduler clock;
        NowPlaying model(std::make_shared<PerlNowPlayingBridge>(CVNP_LIBRARY, CVNP_SCRIPT), players, clock);
        // What was shown before the player went.
        model.apply(std::string(R"({"title":"Blue in Green","playing":1})"));
        const auto details = sendUntilAnswered(model, NowPlaying::Command::next, [] { return false; });
        EXPECT_EQ(details, std::vector<QString>{QString::fromStdString(c.reason)});
        if (c.withPlayer) {
            EXPECT_EQ(bus.calls("alpha"), "Next\n");
        }
    }
}

} // namespace
