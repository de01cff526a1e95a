/*
 * Unit tests for NowPlaying, built on a scripted bridge, a fake set of players and a manual
 * scheduler, so that library answers, the fallback to asking players, commands, the refreshes
 * after them and polling can each be driven one step at a time. FakeBridge records every call
 * under one mutex and can block a reading on its worker thread until the test releases that
 * reading's id, which lets a test choose the order in which answers arrive. FakePlayers exposes
 * plain public sets and maps that a test fills before calling apply, and it records which players
 * were asked and which commands were sent. Work that ends on another thread is awaited with
 * spinUntil, while anything timed moves forward only through clock.advance.
 */
#include "app/services/NowPlaying.h"

#include "core/base/Log.h"
#include "support/AppTestSupport.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <set>
#include <sys/stat.h>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

// Answers readings from a script; a reading can be held until the test releases it.
class FakeBridge final : public NowPlayingBridge
{
public:
    // One recorded call: the bridge function's name and the number it was given, which stays empty
    // for readings made through run without one.
    struct Call
    {
        std::string function;
        std::optional<int> command;
    };

    // Records the call and then answers with the default answer, unless a hold is queued. Holds
    // are taken in the order they were queued, and the hold's answer replaces the default. The
    // calling thread then blocks until release has been called for that id, and an id released
    // earlier passes at once. The wait gives up m_mutex, so calls() and release() keep working
    // while a reading is blocked.
    std::optional<std::string> run(const std::string& function, std::optional<int> command) override
    {
        std::unique_lock lock(m_mutex);
        m_calls.push_back({function, command});
        std::optional<std::string> answer = m_answer;
        if (!m_holds.empty()) {
            auto hold = m_holds.front();
            m_holds.pop_front();
            answer = hold.answer;
            m_released.wait(lock, [&] { return m_releasedIds.count(hold.id) > 0; });
        }
        return answer;
    }

    // Commands are recorded as "cv_cmd" with their number. The tests treat an empty result as a
    // command the player took and a set string as the library's reason for a failure.
    std::optional<std::string> command(int number) override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back({"cv_cmd", number});
        return m_commandFailure;
    }
    /// Commands fail with this reason while it is set.
    void setCommandFailure(std::optional<std::string> reason)
    {
        std::lock_guard lock(m_mutex);
        m_commandFailure = std::move(reason);
    }

    void setAnswer(std::optional<std::string> answer)
    {
        std::lock_guard lock(m_mutex);
        m_answer = std::move(answer);
    }
    /// The next reading answers `answer` once the test releases `id`.
    void holdNext(int id, std::optional<std::string> answer)
    {
        std::lock_guard lock(m_mutex);
        m_holds.push_back({id, std::move(answer)});
    }
    // notify_all wakes every blocked reading. Each one checks its own id against the set, so
    // releasing one id leaves readings held under other ids still waiting.
    void release(int id)
    {
        std::lock_guard lock(m_mutex);
        m_releasedIds.insert(id);
        m_released.notify_all();
    }
    // Returns a copy taken under the lock, because readings append to m_calls from other threads
    // while a test polls this.
    std::vector<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    struct Hold
    {
        int id;
        std::optional<std::string> answer;
    };
    // The mutex is mutable so that the const calls() can lock it.
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    std::optional<std::string> m_answer;
    std::optional<std::string> m_commandFailure;
    // Queued holds, consumed front first by run. m_releasedIds is never cleared, so once an id is
    // released, any later hold with the same id also passes.
    std::deque<Hold> m_holds;
    std::set<int> m_releasedIds;
    std::vector<Call> m_calls;
};

// isRunning reads `running`. currentTrack and artworkLocation look a player up in their maps and
// give nullopt for a player that isn't there, and currentTrack also appends each name it is asked
// for to `asked`. Putting a player in `tracks` but not in `running` lets a test see whether the
// model asks only running players.
class FakePlayers final : public MediaPlayers
{
public:
    bool isRunning(const std::string& player) const override
    {
        return running.count(player) > 0;
    }
    std::optional<Track> currentTrack(const std::string& player) override
    {
        asked.push_back(player);
        const auto it = tracks.find(player);
        return it == tracks.end() ? std::nullopt : std::optional(it->second);
    }
    void command(const std::string& player, const std::string& verb) override
    {
        commands.push_back(player + ":" + verb);
    }
    std::optional<std::string> artworkLocation(const std::string& player) override
    {
        const auto it = artwork.find(player);
        return it == artwork.end() ? std::nullopt : std::optional(it->second);
    }

    std::set<std::string> running;
    std::map<std::string, Track> tracks;
    std::map<std::string, std::string> artwork;
    std::vector<std::string> asked;
    std::vector<std::string> commands;
};

// Builds a red 4x3 PNG and returns it as base64 text for the "art" field of a library answer, so
// tests can check that the decoded picture is 4x3.
std::string pngBase64()
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64().toStdString();
}

// The model is declared last, so the bridge, the players and the clock it is built from exist
// before it and are destroyed after it.
class NowPlayingTest : public ::testing::Test
{
protected:
    std::shared_ptr<FakeBridge> bridge = std::make_shared<FakeBridge>();
    FakePlayers players;
    ManualScheduler clock;
    NowPlaying model{bridge, players, clock};
};

TEST_F(NowPlayingTest, LibraryAnswersSetTheStateAndArtworkOncePerTrack)
{
    const std::string art = pngBase64();
    // Here "playing" is given as 1; the next answer gives it as true and a later one as 0, and the
    // test expects each to read as a flag.
    model.apply(R"({"title":"A","artist":"B","playing":1,"art":")" + art + "\"}");
    EXPECT_EQ(model.app(), QStringLiteral("System"));
    EXPECT_EQ(model.title(), "A");
    EXPECT_EQ(model.artist(), "B");
    EXPECT_TRUE(model.playing());
    EXPECT_EQ(model.artwork().size(), QSize(4, 3));

    // The same track without art keeps the picture; a new track without art drops it.
    model.apply(std::string(R"({"title":"A","artist":"B","playing":true})"));
    EXPECT_EQ(model.artwork().size(), QSize(4, 3));
    // This answer is a new title with art that is not base64 and no artist, so the test expects an
    // empty artist and no picture.
    model.apply(std::string(R"({"title":"C","playing":0,"art":"not base64!"})"));
    EXPECT_EQ(model.artist(), "");
    EXPECT_FALSE(model.playing());
    EXPECT_TRUE(model.artwork().isNull());
    // A usable library answer never leads the model to ask the players.
    EXPECT_TRUE(players.asked.empty());
}

TEST_F(NowPlayingTest, NoUsableAnswerAsksThePlayers)
{
    struct Case
    {
        const char* name;
        std::set<std::string> running;
        std::map<std::string, MediaPlayers::Track> tracks;
        std::optional<QString> app;
        bool playing;
    };
    const Case cases[] = {
        {"Spotify paused, Music playing",
         {"Spotify", "Music"},
         {{"Spotify", {"paused", "s", "sa"}}, {"Music", {"playing", "m", "ma"}}},
         QStringLiteral("Music"),
         true},
        {"both paused",
         {"Spotify", "Music"},
         {{"Spotify", {"paused", "s", "sa"}}, {"Music", {"paused", "m", "ma"}}},
         QStringLiteral("Spotify"),
         false},
        {"Spotify playing wins",
         {"Spotify", "Music"},
         {{"Spotify", {"playing", "s", "sa"}}, {"Music", {"playing", "m", "ma"}}},
         QStringLiteral("Spotify"),
         true},
        {"a stopped player does not answer", {"Spotify"}, {}, std::nullopt, false},
        {"nothing runs", {}, {{"Spotify", {"playing", "s", "sa"}}}, std::nullopt, false},
    };
    // Each of these counts as no usable answer: no answer at all, an empty string, an empty
    // object, an empty title, text that isn't JSON, and a JSON array.
    const std::optional<std::string> answers[] = {std::nullopt, "", "{}", R"({"title":""})", "not json", "[1]"};
    // For each case the expected app is the player that is playing. When both players are playing
    // or both are paused, the model's own ranking decides, and that is not the sorted order of
    // `running`, where "Music" comes first.
    for (const auto& c : cases) {
        for (const auto& answer : answers) {
            SCOPED_TRACE(std::string(c.name) + " / " + answer.value_or("(none)"));
            // Each round starts from a track that is already shown, so a stale title would remain
            // if the fallback failed to clear it.
            model.apply(std::string(R"({"title":"old","playing":1})"));
            players.running = c.running;
            players.tracks = c.tracks;
            players.asked.clear();
            model.apply(answer);
            EXPECT_EQ(model.app(), c.app);
            EXPECT_EQ(model.playing(), c.playing);
            if (!c.app) {
                EXPECT_TRUE(model.title().isEmpty());
            }
            // A player that does not run is never asked (asking could start it).
            for (const auto& asked : players.asked)
                EXPECT_TRUE(c.running.count(asked)) << asked;
        }
    }
}

// With nothing shown, play/pause does nothing and never calls the bridge. Once a track plays, the
// flip shows paused at once, and readings inside the 1.5 s hold are overruled. Advancing 1.6 s
// puts the clock past the hold, so the next reading's playing=1 stands.
TEST_F(NowPlayingTest, PlayPauseFlipsAtOnceAndReadingsWaitOutTheHold)
{
    model.send(NowPlaying::Command::playPause);
    EXPECT_FALSE(model.playing()) << "no source: nothing happens";
    EXPECT_TRUE(bridge->calls().empty());

    model.apply(std::string(R"({"title":"A","playing":1})"));
    model.send(NowPlaying::Command::playPause);
    EXPECT_FALSE(model.playing());
    model.apply(std::string(R"({"title":"A","playing":1})"));
    EXPECT_FALSE(model.playing()) << "inside the 1.5 s hold";
    clock.advance(1.6);
    model.apply(std::string(R"({"title":"A","playing":1})"));
    EXPECT_TRUE(model.playing());
}

// When the library is the source, a command goes to the bridge as cv_cmd on another thread, hence
// the spin. When a player is the source, the test expects the command in players.commands as soon
// as send returns, with the verb "previous track".
TEST_F(NowPlayingTest, CommandsGoToTheSourceAndRefreshAfterwards)
{
    model.apply(std::string(R"({"title":"A","playing":1})"));
    model.send(NowPlaying::Command::next);
    ASSERT_TRUE(spinUntil([&] { return bridge->calls().size() == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(bridge->calls()[0].function, "cv_cmd");
    EXPECT_EQ(bridge->calls()[0].command, 4);
    // The refresh comes 0.3 s after the library returned.
    ASSERT_TRUE(spinUntil([&] { return clock.waiting() > 0; }, std::chrono::seconds(10)));
    clock.advance(0.29);
    EXPECT_EQ(bridge->calls().size(), 1u);
    clock.advance(0.02);
    ASSERT_TRUE(spinUntil([&] { return bridge->calls().size() == 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(bridge->calls()[1].function, "cv_get");
    EXPECT_EQ(bridge->calls()[1].command, std::nullopt);

    players.running = {"Music"};
    players.tracks = {{"Music", {"playing", "m", "ma"}}};
    model.apply(std::nullopt);
    ASSERT_EQ(model.app(), QStringLiteral("Music"));
    model.send(NowPlaying::Command::previous);
    EXPECT_EQ(players.commands, (std::vector<std::string>{"Music:previous track"}));
    // After a player command, the refresh comes between 0.24 s and 0.26 s later, which is sooner
    // than the 0.3 s after a library command.
    clock.advance(0.24);
    EXPECT_EQ(bridge->calls().size(), 2u);
    clock.advance(0.02);
    EXPECT_TRUE(spinUntil([&] { return bridge->calls().size() == 3; }, std::chrono::seconds(10)));
    EXPECT_EQ(NowPlaying::libraryNumber(NowPlaying::Command::playPause), 2);
    EXPECT_EQ(NowPlaying::verb(NowPlaying::Command::playPause), "playpause");
}

// A command the player did not take is told once, in the line the page shows, with the
// library's reason for the log; a play/pause flip shown in advance is taken back at once.
TEST_F(NowPlayingTest, AFailedCommandIsToldAndLoggedAndTakesBackTheFlip)
{
    struct Case
    {
        std::string name;
        NowPlaying::Command command;
        std::optional<std::string> failure;
    };
    const Case cases[] = {
        {"play/pause, no player", NowPlaying::Command::playPause, "no media player is running"},
        {"next, refused", NowPlaying::Command::next, "the player refused the command (org.mpris.MediaPlayer2.x): E"},
        {"previous, not run", NowPlaying::Command::previous, "the now-playing library could not be run"},
        {"play/pause, taken", NowPlaying::Command::playPause, std::nullopt},
    };
    // Each case gets its own bridge and clock, so failures and scheduled refreshes cannot leak
    // from one case into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fake = std::make_shared<FakeBridge>();
        ManualScheduler ownClock;
        NowPlaying music{fake, players, ownClock};
        fake->setCommandFailure(c.failure);
        music.apply(std::string(R"({"title":"A","playing":1})"));
        std::vector<std::pair<QString, QString>> told;
        QObject::connect(&music, &NowPlaying::commandFailed, [&told](const QString& line, const QString& detail) {
            told.emplace_back(line, detail);
        });
        // The capture is set up before send so that it catches the log line the failure writes.
        ScopedLogCapture log;

        music.send(c.command);
        // The refresh is scheduled whether the command failed or not. Once it waits, the test
        // reads `told` without spinning, so it relies on the failure being reported before the
        // refresh is scheduled.
        ASSERT_TRUE(spinUntil([&] { return ownClock.waiting() > 0; }, std::chrono::seconds(10)))
            << "the refresh after the command is still scheduled";
        if (!c.failure) {
            EXPECT_TRUE(told.empty());
            EXPECT_FALSE(music.playing()) << "the flip stands while the player catches up";
            continue;
        }
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].first, NowPlaying::failureLine(c.command));
        EXPECT_EQ(told[0].second.toStdString(), *c.failure);
        EXPECT_TRUE(log.contains("now playing: " + NowPlaying::verb(c.command) + " failed: " + *c.failure));
        EXPECT_TRUE(music.playing()) << "nothing changed at the player";
        if (c.command == NowPlaying::Command::playPause) {
            // After the failed flip is taken back, a reading of 0 is expected to take effect at
            // once.
            music.apply(std::string(R"({"title":"A","playing":0})"));
            EXPECT_FALSE(music.playing()) << "no hold is left after a failed flip";
        }
    }
    EXPECT_NE(NowPlaying::failureLine(NowPlaying::Command::next),
              NowPlaying::failureLine(NowPlaying::Command::previous));
}

// Two refreshes each block on a held reading. The test waits for the first call before making the
// second refresh, so that the first reading is the one that takes hold 1. The second reading is
// released first and shows "new", and the older reading released afterwards must not overwrite it.
TEST_F(NowPlayingTest, AnOlderReadingNeverReplacesANewerOne)
{
    bridge->holdNext(1, std::string(R"({"title":"old"})"));
    bridge->holdNext(2, std::string(R"({"title":"new"})"));
    model.refresh();
    ASSERT_TRUE(spinUntil([&] { return bridge->calls().size() == 1; }, std::chrono::seconds(10)));
    model.refresh();
    ASSERT_TRUE(spinUntil([&] { return bridge->calls().size() == 2; }, std::chrono::seconds(10)));
    bridge->release(2);
    ASSERT_TRUE(spinUntil([&] { return model.title() == "new"; }, std::chrono::seconds(10)));
    bridge->release(1);
    // The older answer arrives on a thread of its own, with nothing to tell when; it must be dropped.
    EXPECT_FALSE(spinUntil([&] { return model.title() != "new"; }, std::chrono::milliseconds(300)));
    EXPECT_EQ(model.title(), "new");
}

// start reads once at once and then again each time 1.5 s of scheduler time passes. After stop,
// advancing 6 s, which covers four periods, must bring no reading, and the 200 ms spin gives any
// stray worker time to show up.
TEST_F(NowPlayingTest, StartPollsEveryOneAndAHalfSecondsUntilStopped)
{
    bridge->setAnswer(std::string(R"({"title":"A"})"));
    model.start();
    ASSERT_TRUE(spinUntil([&] { return bridge->calls().size() == 1; }, std::chrono::seconds(10)));
    clock.advance(1.5);
    ASSERT_TRUE(spinUntil([&] { return bridge->calls().size() == 2; }, std::chrono::seconds(10)));
    model.stop();
    clock.advance(6);
    EXPECT_FALSE(spinUntil([&] { return bridge->calls().size() > 2; }, std::chrono::milliseconds(200)));
    EXPECT_EQ(bridge->calls().size(), 2u);
}

TEST_F(NowPlayingTest, PlayerArtworkComesOnlyFromRegularFilesAndHttps)
{
    ScopedTempHome home("cv-art");
    QImage image(5, 5, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    const auto png = home.path() / "cover.png";
    ASSERT_TRUE(image.save(QString::fromStdString(png.string())));
    const auto pipe = home.path() / "pipe.png";
    // A named pipe exists as a path but is not a regular file, and the test expects the model to
    // refuse it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    players.running = {"Music"};
    struct Case
    {
        std::string location;
        bool loads;
    };
    const Case cases[] = {
        {"file://" + png.string(), true},
        {png.string(), true},
        {"file://" + pipe.string(), false},
        {"http://127.0.0.1:1/cover.png", false},
        {"ftp://example.org/cover.png", false},
        {"relative/cover.png", false},
    };
    int track = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        players.artwork = {{"Music", c.location}};
        // ++track gives each case a new title. Because a new track drops the old picture, a case
        // expected to fail cannot see the picture loaded by the case before it.
        players.tracks = {{"Music", {"playing", "track " + std::to_string(++track), "x"}}};
        model.apply(std::nullopt);
        if (c.loads) {
            EXPECT_TRUE(spinUntil([&] { return !model.artwork().isNull(); }, std::chrono::seconds(10)));
            EXPECT_EQ(model.artwork().size(), QSize(5, 5));
        } else {
            EXPECT_FALSE(spinUntil([&] { return !model.artwork().isNull(); }, std::chrono::milliseconds(200)));
        }
    }
}

// With library and script paths that don't exist, a reading gives no answer.
TEST(PerlNowPlayingBridgeTest, AMissingLibraryGivesNoAnswer)
{
    PerlNowPlayingBridge bridge("/nonexistent/libcvnowplaying.dylib", "/nonexistent/nowplaying.pl");
    EXPECT_EQ(bridge.run("cv_get", std::nullopt), std::nullopt);
}

} // namespace
