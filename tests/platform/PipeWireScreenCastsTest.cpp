// The desktop's own screen casts, as PipeWire shows them: the graph read from pw-dump's batches,
// the cutting of its output into batches, and the watch against a private PipeWire server with
// nodes made the way a compositor's and a camera's are.
#include "platform/PipeWireScreenCasts.h"

#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

using namespace corvelle;

namespace
{

std::string node(int id, const std::string& state, const std::string& props)
{
    return "{\"id\":" + std::to_string(id) + ",\"type\":\"PipeWire:Interface:Node\",\"info\":{\"state\":\"" + state
           + "\",\"props\":{" + props + "}}}";
}

std::string batch(const std::vector<std::string>& objects)
{
    std::string text = "[";
    for (std::size_t i = 0; i < objects.size(); ++i)
        text += (i ? "," : "") + objects[i];
    return text + "]";
}

const std::string kMutter = R"("media.class":"Stream/Output/Video","node.name":"meta-screen-cast-src")";
const std::string kCamera =
    R"("media.class":"Video/Source","node.name":"v4l2_input.pci-0000_00_14.0","device.api":"v4l2")";

} // namespace

TEST(PipeWireGraph, TellsTheDesktopsScreenCastsFromOtherVideo)
{
    struct Case
    {
        const char* name;
        std::string props;
        bool cast;
    };
    const Case cases[] = {
        {"GNOME's mutter stream", kMutter, true},
        {"gnome-shell as the application", R"("media.class":"Video/Source","application.name":"gnome-shell")", true},
        {"KWin", R"("media.class":"Video/Source","node.name":"kwin_wayland","application.name":"KWin")", true},
        {"the wlroots portal", R"("media.class":"Video/Source","node.name":"xdpw-stream")", true},
        {"a portal by its binary",
         R"("media.class":"Video/Source","application.process.binary":"xdg-desktop-portal-kde")",
         true},
        {"a stream that says it shows the screen", R"("media.class":"Video/Source","media.role":"Screen")", true},
        {"a camera", kCamera, false},
        {"a camera even with a caster's name",
         R"("media.class":"Video/Source","node.name":"gnome-shell cam","device.id":"41")",
         false},
        {"a video player's output", R"("media.class":"Stream/Output/Video","node.name":"mpv")", false},
        {"a viewer of a cast", R"("media.class":"Stream/Input/Video","node.name":"meta-screen-cast-src")", false},
        {"audio from the shell", R"("media.class":"Stream/Output/Audio","application.name":"gnome-shell")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PipeWireGraph graph;
        ASSERT_TRUE(graph.apply(batch({node(40, "running", c.props)})));
        EXPECT_EQ(graph.casting(), c.cast);
    }
}

TEST(PipeWireGraph, FollowsNodesAsTheyComeChangeAndGo)
{
    PipeWireGraph graph;
    ASSERT_TRUE(graph.apply(
        batch({R"({"id":0,"type":"PipeWire:Interface:Core","info":{"props":{}}})", node(30, "running", kCamera)})));
    EXPECT_FALSE(graph.casting());

    // A cast starts before its viewer is linked: it counts while it stands, idle or running.
    ASSERT_TRUE(graph.apply(batch({node(41, "suspended", kMutter)})));
    EXPECT_TRUE(graph.casting());
    // A change may come without the type or the properties.
    ASSERT_TRUE(graph.apply(R"([{"id":41,"info":{"state":"running"}}])"));
    EXPECT_TRUE(graph.casting());
    ASSERT_TRUE(graph.apply(R"([{"id":41,"info":{"state":"error"}}])"));
    EXPECT_FALSE(graph.casting()) << "a node in error shows nothing";
    ASSERT_TRUE(graph.apply(R"([{"id":41,"info":{"state":"idle"}}])"));
    EXPECT_TRUE(graph.casting());
    // Gone.
    ASSERT_TRUE(graph.apply(R"([{"id":41,"info":null}])"));
    EXPECT_FALSE(graph.casting());
    // An id used again by another kind of object is no longer that node.
    ASSERT_TRUE(graph.apply(batch({node(42, "running", kMutter)})));
    ASSERT_TRUE(graph.apply(R"([{"id":42,"type":"PipeWire:Interface:Link","info":{"state":"active"}}])"));
    EXPECT_FALSE(graph.casting());
    // A change to a node never seen does not make one up.
    ASSERT_TRUE(graph.apply(R"([{"id":43,"info":{"state":"running"}}])"));
    EXPECT_FALSE(graph.casting());

    ASSERT_TRUE(graph.apply(batch({node(44, "running", kMutter)})));
    for (const char* broken : {"", "{}", "[", "not json", "[1,2"}) {
        SCOPED_TRACE(broken);
        EXPECT_FALSE(graph.apply(broken));
        EXPECT_TRUE(graph.casting()) << "a broken batch changes nothing";
    }
    graph.clear();
    EXPECT_FALSE(graph.casting());
}

TEST(JsonArrayStream, CutsTheOutputIntoItsArraysHoweverItIsRead)
{
    // Brackets and quotes inside texts, escapes, and anything between the arrays.
    const std::string first = R"([{"id":1,"info":{"props":{"node.name":"a ] [ \" { b"}}}])";
    const std::string second = R"([{"id":2,"info":null}])";
    const std::string output = "\n" + first + "\n noise \n" + second + "\n";
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, output.size()}) {
        SCOPED_TRACE(piece);
        JsonArrayStream stream;
        std::vector<std::string> batches;
        for (std::size_t at = 0; at < output.size(); at += piece)
            stream.feed(std::string_view(output).substr(at, piece),
                        [&](std::string_view batch) { batches.emplace_back(batch); });
        EXPECT_EQ(batches, (std::vector<std::string>{first, second}));
    }
}

TEST(JsonArrayStream, ABatchOverTheBoundIsDroppedAndTheNextOneRead)
{
    JsonArrayStream stream;
    std::vector<std::size_t> sizes;
    const auto take = [&](std::string_view batch) { sizes.push_back(batch.size()); };
    // Eight times the bound in one array, fed in pieces: nothing of it is kept.
    const std::string piece = "\"" + std::string(1u << 20, 'x') + "\",";
    stream.feed("[", take);
    for (std::size_t fed = 0; fed < 8 * JsonArrayStream::kLargestBatch; fed += piece.size())
        stream.feed(piece, take);
    stream.feed("1]", take);
    EXPECT_TRUE(sizes.empty());
    stream.feed("[2]", take);
    EXPECT_EQ(sizes, std::vector<std::size_t>{3});
}

namespace
{

// A PipeWire server of the test's own, in a runtime folder of its own, and programs that make
// nodes in it as long as they run.
class PrivatePipeWire
{
public:
    PrivatePipeWire()
    {
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(m_runtime.path().string()));
        m_environment.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), QString::fromStdString(m_runtime.path().string()));
        // No session bus: the server's portal and real-time modules then stay out of the way.
        m_environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    }

    ~PrivatePipeWire()
    {
        for (auto& program : m_programs)
            end(*program);
        end(m_server);
    }

    // Empty when the server runs and takes clients; else what went wrong.
    std::string start()
    {
        for (const char* tool : {"pipewire", "pw-cli", "pw-dump"})
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return std::string("needs ") + tool + " (package pipewire-bin)";
        m_server.setProcessEnvironment(m_environment);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.start(QStringLiteral("pipewire"), {});
        if (!m_server.waitForStarted(10000))
            return "pipewire did not start";
        QDeadlineTimer ready(30000);
        while (!ready.hasExpired()) {
            QProcess info;
            info.setProcessEnvironment(m_environment);
            info.start(QStringLiteral("pw-cli"), {QStringLiteral("info"), QStringLiteral("0")});
            if (info.waitForFinished(10000) && info.exitCode() == 0)
                return {};
            if (m_server.state() == QProcess::NotRunning)
                return "pipewire ended: " + m_server.readAll().toStdString();
            QThread::msleep(50);
        }
        return "pipewire never answered: " + m_server.readAll().toStdString();
    }

    // Makes a node with `props` (PipeWire's own notation) that stands while the program runs.
    QProcess* makeNode(const QString& props)
    {
        auto program = std::make_unique<QProcess>();
        program->setProcessEnvironment(m_environment);
        program->start(QStringLiteral("pw-cli"), {});
        if (!program->waitForStarted(10000))
            return nullptr;
        program->write(("create-node adapter { factory.name=support.null-audio-sink " + props + " }\n").toUtf8());
        if (!program->waitForBytesWritten(10000))
            return nullptr;
        m_programs.push_back(std::move(program));
        return m_programs.back().get();
    }

    static void end(QProcess& program)
    {
        if (program.state() == QProcess::NotRunning)
            return;
        program.kill();
        program.waitForFinished(10000);
    }

    std::string runtime() const
    {
        return m_runtime.path().string();
    }

private:
    corvelle::testing::ScopedTempDir m_runtime{"cv-pipewire"};
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
    QProcess m_server;
    std::vector<std::unique_ptr<QProcess>> m_programs;
};

// What the watch reported, from its thread.
class Reports
{
public:
    void add(bool casting)
    {
        const std::lock_guard guard(m_lock);
        m_all.push_back(casting);
    }
    std::vector<bool> all() const
    {
        const std::lock_guard guard(m_lock);
        return m_all;
    }
    bool waitForLast(bool casting) const
    {
        QDeadlineTimer limit(60000);
        while (!limit.hasExpired()) {
            const auto now = all();
            if (!now.empty() && now.back() == casting)
                return true;
            QThread::msleep(20);
        }
        return false;
    }

private:
    mutable std::mutex m_lock;
    std::vector<bool> m_all;
};

} // namespace

TEST(PipeWireScreenCastWatch, FollowsACastOnARealServerAndEndsPromptly)
{
    PrivatePipeWire pipewire;
    const std::string problem = pipewire.start();
    ASSERT_TRUE(problem.empty()) << problem;
    // Set before the watch's thread starts and put back after it has ended.
    const corvelle::testing::ScopedEnv runtime("PIPEWIRE_RUNTIME_DIR", pipewire.runtime());

    // A running camera is no screen cast.
    ASSERT_NE(
        pipewire.makeNode("node.name=v4l2_input.test media.class=Video/Source device.api=v4l2 node.description=Camera"),
        nullptr);
    Reports reports;
    auto watch = PipeWireScreenCastWatch::start([&](bool casting) { reports.add(casting); });
    ASSERT_NE(watch, nullptr);
    ASSERT_TRUE(reports.waitForLast(false));

    QProcess* cast =
        pipewire.makeNode("node.name=meta-screen-cast-src media.class=Video/Source application.name=gnome-shell");
    ASSERT_NE(cast, nullptr);
    EXPECT_TRUE(reports.waitForLast(true)) << "the cast was not seen";
    EXPECT_TRUE(watch->casting());

    PrivatePipeWire::end(*cast);
    EXPECT_TRUE(reports.waitForLast(false)) << "the end of the cast was not seen";
    EXPECT_FALSE(watch->casting());
    EXPECT_EQ(reports.all(), (std::vector<bool>{false, true, false})) << "each change reported once";

    // Ending the watch ends its pw-dump at once, not at its next output.
    const auto before = std::chrono::steady_clock::now();
    watch.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}

TEST(PipeWireScreenCastWatch, WithoutAServerNothingIsCastAndTheWatchEndsPromptly)
{
    corvelle::testing::ScopedTempDir empty("cv-no-pipewire");
    const corvelle::testing::ScopedEnv runtime("PIPEWIRE_RUNTIME_DIR", empty.path().string());
    Reports reports;
    auto watch = PipeWireScreenCastWatch::start([&](bool casting) { reports.add(casting); });
    ASSERT_NE(watch, nullptr) << "needs pw-dump (package pipewire-bin)";
    ASSERT_TRUE(reports.waitForLast(false));
    EXPECT_FALSE(watch->casting());
    // Waiting to look again: ending it does not wait out the pause.
    const auto before = std::chrono::steady_clock::now();
    watch.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
}
