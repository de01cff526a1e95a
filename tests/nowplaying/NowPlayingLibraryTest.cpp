// Runs the built library exactly as the application does: /usr/bin/perl with nowplaying.pl,
// the library's path and the function name, against a private session bus with fake players.

#include "support/MprisTestBus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using namespace cvnp_test;

// The artwork bytes used throughout and their standard Base64.
const std::string kArtBytes("\x89PNG\r\n\x1a\n\0\xff", 10);
const char* const kArtBase64 = "iVBORw0KGgoA/w==";

// The library's own limits (2 s for an answer, 0.5 s for a command) plus room for starting the
// interpreter on a machine busy with other tests.
const double kAnswerSeconds = 3.0;
const double kCommandSeconds = 1.2;

// SetUp asserts that the built library and the script both exist, so a missing build stops each
// test at setup instead of surfacing later as an interpreter failure.
class NowPlayingLibrary : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(CVNP_LIBRARY));
        ASSERT_TRUE(fs::exists(CVNP_SCRIPT));
    }
};

// The title holds every kind of character the encoder must treat: the quote and backslash come
// back escaped with a backslash, the tab as \t, while the UTF-8 ñ and the slash pass through
// unchanged. The two --artist values must come back joined by ", ". The art address spells the
// space as %20, so the file is found only if the library unescapes it.
TEST_F(NowPlayingLibrary, PlayingTrackWithArtworkGivesExactCompactJson)
{
    TestBus bus;
    ASSERT_TRUE(bus.running());
    fs::path art = bus.dir() / "cover art.png";
    writeBytes(art, kArtBytes);
    ASSERT_TRUE(bus.addPlayer("alpha",
                              {"--status",
                               "Playing",
                               "--title",
                               "Se\xC3\xB1or \"Q\" \\ /\t1",
                               "--artist",
                               "Ana",
                               "--artist",
                               "Bo",
                               "--art-url",
                               "file://" + (bus.dir() / "cover%20art.png").string()}));

    Finished result = bus.get();

    EXPECT_EQ(result.exitCode, 0);
    // The expected text fixes the key order (title, artist, playing, art) and allows no spaces;
    // "playing" is 1 because the status is Playing.
    EXPECT_EQ(
        result.output,
        std::string("{\"title\":\"Se\xC3\xB1or \\\"Q\\\" \\\\ /\\t1\",\"artist\":\"Ana, Bo\",\"playing\":1,\"art\":\"")
            + kArtBase64 + "\"}");
}

struct TrackCase
{
    std::string name;
    std::vector<std::string> player;
    std::string expected;
};

TEST_F(NowPlayingLibrary, AnswerHoldsWhatThePlayerGives)
{
    // Placeholder for the bus's temporary folder, which is known only once each case has made its
    // TestBus; it is substituted into the options below.
    const std::string folder = "@FOLDER@";
    // With no --status the expected answers hold "playing":1, so that is what the fake player
    // reports by default. A key whose value is missing is left out rather than sent empty, and
    // only an art address naming a readable regular local file up to the size limit adds "art".
    const TrackCase cases[] = {
        {"paused track",
         {"--status", "Paused", "--title", "T", "--artist", "A"},
         "{\"title\":\"T\",\"artist\":\"A\",\"playing\":0}"},
        {"stopped player", {"--status", "Stopped", "--title", "T"}, "{\"title\":\"T\",\"playing\":0}"},
        {"artist as one text",
         {"--title", "T", "--artist-text", "Solo"},
         "{\"title\":\"T\",\"artist\":\"Solo\",\"playing\":1}"},
        {"no metadata", {}, "{\"playing\":1}"},
        {"art on localhost",
         {"--title", "T", "--art-url", "file://localhost" + folder + "/art.png"},
         std::string("{\"title\":\"T\",\"playing\":1,\"art\":\"") + kArtBase64 + "\"}"},
        {"art from the network",
         {"--title", "T", "--art-url", "http://127.0.0.1:9/art.png"},
         "{\"title\":\"T\",\"playing\":1}"},
        {"art file missing",
         {"--title", "T", "--art-url", "file://" + folder + "/gone.png"},
         "{\"title\":\"T\",\"playing\":1}"},
        {"art is a folder", {"--title", "T", "--art-url", "file://" + folder}, "{\"title\":\"T\",\"playing\":1}"},
        {"art is a pipe",
         {"--title", "T", "--art-url", "file://" + folder + "/pipe"},
         "{\"title\":\"T\",\"playing\":1}"},
        {"art too large",
         {"--title", "T", "--art-url", "file://" + folder + "/huge.png"},
         "{\"title\":\"T\",\"playing\":1}"},
    };
    for (const TrackCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bus per case keeps one case's players and files away from the next.
        TestBus bus;
        ASSERT_TRUE(bus.running());
        writeBytes(bus.dir() / "art.png", kArtBytes);
        // One byte over 4 MiB; ArtworkUpToTheLimitIsSent shows that exactly 4 MiB is still sent,
        // so this is the smallest file refused.
        writeBytes(bus.dir() / "huge.png", std::string(4 * 1024 * 1024 + 1, 'x'));
        // The FIFO gives the "art is a pipe" case a path that exists but is not a regular file.
        ASSERT_EQ(mkfifo((bus.dir() / "pipe").c_str(), 0600), 0);
        std::vector<std::string> options = c.player;
        for (std::string& option : options) {
            // Only the first occurrence is replaced, which is enough because each option holds the
            // placeholder at most once.
            size_t at = option.find(folder);
            if (at != std::string::npos)
                option.replace(at, folder.size(), bus.dir().string());
        }
        ASSERT_TRUE(bus.addPlayer("player", options));

        Finished result = bus.get();

        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.output, c.expected);
    }
}

TEST_F(NowPlayingLibrary, ArtworkUpToTheLimitIsSent)
{
    TestBus bus;
    ASSERT_TRUE(bus.running());
    std::string bytes(4 * 1024 * 1024, '\0');
    // i * 7 wraps modulo 256 in the char cast, so the file holds varied byte values rather than
    // one repeated byte.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    writeBytes(bus.dir() / "big.png", bytes);
    ASSERT_TRUE(bus.addPlayer("player", {"--title", "T", "--art-url", "file://" + (bus.dir() / "big.png").string()}));

    Finished result = bus.get();

    const std::string prefix = "{\"title\":\"T\",\"playing\":1,\"art\":\"";
    // rfind with position 0 is a starts-with check.
    ASSERT_EQ(result.output.rfind(prefix, 0), 0u);
    // Base64 with padding turns n bytes into ceil(n / 3) * 4 characters: for 4194304 bytes,
    // (4194304 + 2) / 3 = 1398102 groups, which is 5592408 characters, plus 2 for the closing
    // quote and brace.
    EXPECT_EQ(result.output.size(), prefix.size() + (bytes.size() + 2) / 3 * 4 + 2);
    EXPECT_EQ(result.output.substr(result.output.size() - 2), "\"}");
}

struct Player
{
    std::string name;
    std::vector<std::string> options;
};

struct ChoiceCase
{
    std::string name;
    std::vector<Player> players;
    std::string expectedTitle;
};

TEST_F(NowPlayingLibrary, ShowsThePlayingPlayerElseTheFirstByName)
{
    // A playing player wins whatever its name. Otherwise the lowest bus name wins: gamma is added
    // before beta, yet beta is expected, so the choice follows the name and not the order in which
    // players were added.
    const ChoiceCase cases[] = {
        {"playing one wins over an earlier paused one",
         {{"alpha", {"--status", "Paused", "--title", "A"}}, {"beta", {"--status", "Playing", "--title", "B"}}},
         "B"},
        {"first by name when none plays",
         {{"beta", {"--status", "Stopped", "--title", "B"}}, {"alpha", {"--status", "Paused", "--title", "A"}}},
         "A"},
        {"first playing one by name",
         {{"gamma", {"--status", "Playing", "--title", "C"}}, {"beta", {"--status", "Playing", "--title", "B"}}},
         "B"},
        {"a player that never answers does not hide the others",
         {{"alpha", {"--hang"}}, {"beta", {"--status", "Paused", "--title", "B"}}},
         "B"},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestBus bus;
        ASSERT_TRUE(bus.running());
        for (const Player& player : c.players)
            ASSERT_TRUE(bus.addPlayer(player.name, player.options));

        Finished result = bus.get();

        // Only the title is checked, because the choice of player is what this test covers; on
        // failure the whole output is printed.
        EXPECT_NE(result.output.find("\"title\":\"" + c.expectedTitle + "\""), std::string::npos) << result.output;
        // The time bound shows that a player which never answers does not hold up the answer
        // beyond the wait.
        EXPECT_LT(result.seconds, kAnswerSeconds);
    }
}

TEST_F(NowPlayingLibrary, WithoutAnAnswerGivesAnObjectWithinTheWait)
{
    struct Case
    {
        std::string name;
        std::vector<Player> players;
        std::string address; // empty: the test bus
        std::string expected;
    };
    // "{\"playing\":0}" means the bus answered but had no player; "{}" means nothing usable
    // answered, whether the player or the bus itself stayed silent.
    const Case cases[] = {
        {"no player", {}, "", "{\"playing\":0}"},
        {"player never answers", {{"alpha", {"--hang", "--title", "A"}}}, "", "{}"},
        {"several players never answer",
         {{"a1", {"--hang"}}, {"a2", {"--hang"}}, {"a3", {"--hang"}}, {"a4", {"--hang"}}, {"a5", {"--hang"}}},
         "",
         "{}"},
        {"no bus", {}, "unix:path=/nonexistent/cvnp/bus", "{}"},
        {"bus that never answers", {}, "@SILENT@", "{}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestBus bus;
        ASSERT_TRUE(bus.running());
        for (const Player& player : c.players)
            ASSERT_TRUE(bus.addPlayer(player.name, player.options));
        // A socket that takes connections into its backlog and never speaks.
        int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(silent, 0);
        sockaddr_un where = {};
        where.sun_family = AF_UNIX;
        std::string silentPath = (bus.dir() / "silent").string();
        ASSERT_LT(silentPath.size(), sizeof where.sun_path);
        silentPath.copy(where.sun_path, silentPath.size());
        ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&where), sizeof where), 0);
        // Because of the backlog, connections to this socket succeed and then get no reply, so the
        // library can only end by its own time limit.
        ASSERT_EQ(listen(silent, 8), 0);

        // An empty case address means the test bus, "@SILENT@" means the silent socket made above,
        // and anything else is used as written.
        std::string address = c.address.empty()         ? bus.address()
                              : c.address == "@SILENT@" ? "unix:path=" + silentPath
                                                        : c.address;
        // The interpreter is started directly, so the case's address goes in
        // DBUS_SESSION_BUS_ADDRESS.
        Finished result =
            runToEnd({kPerl, CVNP_SCRIPT, CVNP_LIBRARY, "cv_get"}, {"DBUS_SESSION_BUS_ADDRESS=" + address});
        // The socket is closed only after the run, so it keeps taking connections for the whole
        // run.
        close(silent);

        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.output, c.expected);
        EXPECT_LT(result.seconds, kAnswerSeconds);
    }
}

TEST_F(NowPlayingLibrary, MissingDBusFunctionsGiveEmptyAnswerAndSendNothing)
{
    TestBus bus;
    ASSERT_TRUE(bus.running());
    ASSERT_TRUE(bus.addPlayer("alpha", {"--title", "A"}));
    const std::string fakeLibrary = std::string("LD_LIBRARY_PATH=") + CVNP_FAKE_DBUS_DIR;

    Finished got = bus.get({fakeLibrary});
    EXPECT_EQ(got.exitCode, 0);
    EXPECT_EQ(got.output, "{}");

    Finished sent = bus.command("4", {fakeLibrary});
    EXPECT_EQ(sent.exitCode, 0);
    EXPECT_EQ(sent.output, "");
    EXPECT_EQ(sent.errors, "the D-Bus library (libdbus-1) could not be loaded\n");
    // An empty call log shows that no command reached the player.
    EXPECT_EQ(bus.calls("alpha"), "");
}

struct CommandCase
{
    std::string name;
    std::optional<std::string> number;
    std::string expectedCalls;
    std::string expectedErrors;
};

TEST_F(NowPlayingLibrary, CommandNumberBecomesOnePlayerCall)
{
    // As with atoi, " +4 tracks" reads as 4 and "next" reads as 0, which is Play; 42 has no media
    // command and is reported on standard error.
    const CommandCase cases[] = {
        {"toggle", "2", "PlayPause\n", ""},
        {"next", "4", "Next\n", ""},
        {"previous", "5", "Previous\n", ""},
        {"atoi reading", " +4 tracks", "Next\n", ""},
        {"not a number reads as 0", "next", "Play\n", ""},
        {"no such media command", "42", "", "no media command has this number: 42\n"},
        {"unset sends nothing", std::nullopt, "", ""},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestBus bus;
        ASSERT_TRUE(bus.running());
        ASSERT_TRUE(bus.addPlayer("alpha", {"--status", "Playing", "--title", "A"}));

        Finished result = bus.command(c.number);

        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.output, "");
        EXPECT_LT(result.seconds, kCommandSeconds);
        EXPECT_EQ(bus.calls("alpha"), c.expectedCalls);
        EXPECT_EQ(result.errors, c.expectedErrors);
    }
}

TEST_F(NowPlayingLibrary, CommandGoesToThePlayerThatIsPlaying)
{
    TestBus bus;
    ASSERT_TRUE(bus.running());
    ASSERT_TRUE(bus.addPlayer("alpha", {"--status", "Paused"}));
    ASSERT_TRUE(bus.addPlayer("beta", {"--status", "Playing"}));

    // Only CV_CMD and the bus address, which here comes from the standard variable.
    Finished result = runToEnd({kPerl, CVNP_SCRIPT, CVNP_LIBRARY, "cv_cmd"},
                               {"CV_CMD=4", "DBUS_SESSION_BUS_ADDRESS=" + bus.address()});

    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(bus.calls("beta"), "Next\n");
    EXPECT_EQ(bus.calls("alpha"), "");
}

TEST_F(NowPlayingLibrary, CommandToAPlayerThatNeverAnswersEndsWithinHalfASecond)
{
    struct Case
    {
        std::string name;
        std::vector<std::string> player;
        std::string expectedCalls;
    };
    // With --hang-commands the player logs Next but never replies. With --hang even the status
    // goes unanswered, so no player is chosen and no call is logged. Both must end within
    // kCommandSeconds.
    const Case cases[] = {
        {"command never answered", {"--hang-commands"}, "Next\n"},
        {"status never answered", {"--hang"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestBus bus;
        ASSERT_TRUE(bus.running());
        ASSERT_TRUE(bus.addPlayer("alpha", c.player));

        Finished result = bus.command("4");

        EXPECT_EQ(result.exitCode, 0);
        EXPECT_LT(result.seconds, kCommandSeconds);
        EXPECT_EQ(bus.calls("alpha"), c.expectedCalls);
    }
}

// A command that was not carried out says why in one line on standard error, for the
// application's log; standard output stays empty.
TEST_F(NowPlayingLibrary, ACommandNotCarriedOutSaysWhyOnStandardError)
{
    struct Case
    {
        std::string name;
        std::optional<std::vector<std::string>> player;
        std::string expectedErrors;
    };
    // Each failure ends in exactly one line on standard error; in the refused case the error name
    // comes from the fake player's reply and the bus name is included.
    const Case cases[] = {
        {"carried out", std::vector<std::string>{}, ""},
        {"no player", std::nullopt, "no media player is running\n"},
        {"refused",
         std::vector<std::string>{"--fail-commands"},
         "the player refused the command (org.mpris.MediaPlayer2.alpha): org.corvelle.Test.Error.Refused\n"},
        {"never answered",
         std::vector<std::string>{"--hang-commands"},
         "the player did not answer the command (org.mpris.MediaPlayer2.alpha)\n"},
        {"status never answered", std::vector<std::string>{"--hang"}, "no media player answered\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestBus bus;
        ASSERT_TRUE(bus.running());
        // Without a player the bus has no MPRIS name, which gives the "no media player is running"
        // line.
        if (c.player) {
            ASSERT_TRUE(bus.addPlayer("alpha", *c.player));
        }

        Finished result = bus.command("4");

        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errors, c.expectedErrors);
    }
}

} // namespace
