// The built application on a real X desktop, fed through the real hook the texts a hostile or
// broken agent can send: a megabyte on one line, a megabyte of nested links, twenty thousand
// short lines and a megabyte of closing brackets after a link. With the panel open, every card
// says that it shows only the start of its request, the command-line client keeps answering,
// and the GUI thread never stalls.
#include "core/base/Json.h"
#include "support/AppDesktopTest.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

using corvelle::testing::XDesktop;

namespace
{

const QString kApp = QStringLiteral(CORVELLE_MACOS_DIR "/Corvelle");
const QString kHook = QStringLiteral(CORVELLE_HELPERS_DIR "/corvelle-hook");
const QString kClient = QStringLiteral(CORVELLE_HELPERS_DIR "/corvelle");

// What the card says when it lays out only part of a text.
const QString kShownNote = QStringLiteral("only its start is shown");

class HostileTextDesktopTest : public corvelle::testing::AppDesktopTest
{
protected:
    void SetUp() override
    {
        startDesktop({"xdotool"}, "{\"welcomeSeen\": true, \"smartSuppression\": false}\n");
        if (IsSkipped() || HasFatalFailure())
            return;
        // The panel writes what each card it shows says about cut text to standard error.
        m_env.insert(QStringLiteral("CORVELLE_TEST_LOG_GEOMETRY"), QStringLiteral("1"));
    }

    // Runs the command-line client; its exit code and how long it took to answer.
    int client(const QStringList& arguments, qint64* milliseconds = nullptr)
    {
        QElapsedTimer timer;
        timer.start();
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.start(kClient, arguments);
        const bool finished = process.waitForFinished(60000);
        if (milliseconds)
            *milliseconds = timer.elapsed();
        return finished ? process.exitCode() : -1;
    }

    // The fastest of up to three `corvelle list` answers, in milliseconds: a starved machine can
    // hold any one of them for seconds. Asking stops once one is faster than `enough`.
    qint64 fastestList(qint64 enough = 0)
    {
        qint64 fastest = std::numeric_limits<qint64>::max();
        for (int attempt = 0; attempt < 3 && fastest >= enough; ++attempt) {
            qint64 took = 0;
            EXPECT_EQ(client({QStringLiteral("list")}, &took), 0);
            fastest = std::min(fastest, took);
        }
        return fastest;
    }

    // `corvelle list` answers promptly while the cards show the texts: within 5 s, or six times
    // what it took before any text came when the machine is so busy that starting the client
    // alone takes longer. A GUI thread laying out a whole megabyte took tens of seconds to
    // minutes; a GUI thread held once for long is what the stall check catches, one slow at every
    // answer is caught here.
    void expectListAnswersPromptly()
    {
        const qint64 limit = std::max<qint64>(5000, 6 * m_listFloor);
        const qint64 fastest = fastestList(limit);
        EXPECT_LT(fastest, limit) << "corvelle list took at least " << fastest << " ms, " << m_listFloor
                                  << " ms before the texts came";
    }
    qint64 m_listFloor = 0;

    // Sends one hook event through the real hook program; requests wait for their answer.
    QProcess* hook(const corvelle::Json& event)
    {
        QProcess* process =
            m_desktop.startProgram(kHook, {QStringLiteral("--source"), QStringLiteral("claude")}, m_env);
        if (!process)
            return nullptr;
        process->write(QByteArray::fromStdString(corvelle::dumpJson(event)));
        // One wait writes only what the pipe takes at once, and nothing else here runs an event
        // loop for the process: a megabyte is written only by waiting until none is left.
        while (process->bytesToWrite() > 0 && process->waitForBytesWritten(30000)) {
        }
        EXPECT_EQ(process->bytesToWrite(), 0) << "the hook did not read its event";
        process->closeWriteChannel();
        return process;
    }

    // The cards the panel has shown so far, by request id, with their notes.
    std::map<QString, QString> cards()
    {
        m_log += appErrors();
        static const QRegularExpression line(QStringLiteral("card \"([^\"]*)\" note \"([^\"\\n]*)\""));
        std::map<QString, QString> found;
        for (auto it = line.globalMatch(m_log); it.hasNext();) {
            const auto match = it.next();
            found[match.captured(1)] = match.captured(2);
        }
        return found;
    }

    QProcess* m_app = nullptr;
    QString m_log;
};

TEST_F(HostileTextDesktopTest, HugeTextsShowTheirNoteWhileTheClientKeepsAnswering)
{
    m_app = startApp(kApp, {}, m_env);
    ASSERT_TRUE(m_app);
    ASSERT_TRUE(XDesktop::waitFor([&] { return client({QStringLiteral("list")}) == 0; }, 60000))
        << appErrors().toStdString();
    ASSERT_EQ(client({QStringLiteral("open"), QStringLiteral("--detail"), QStringLiteral("600")}), 0);
    m_listFloor = fastestList();

    // Each kind of text reaches the card it is hardest on: the long line as a command and its
    // description, the nested links as a plan, the short lines as a question, the brackets after
    // a link as a command; every one of them is also the session's task and folder.
    enum class Shown
    {
        command,
        plan,
        question
    };
    struct Text
    {
        std::string name;
        std::string text;
        Shown shown;
    };
    std::vector<Text> texts;
    // Growing up to the wire's line limit, which the hook keeps to by cutting.
    for (const std::size_t size : {std::size_t(100'000), std::size_t(1'000'000)}) {
        const std::string suffix = "-" + std::to_string(size);
        std::string nested(size / 6, '[');
        while (nested.size() + 5 <= size)
            nested += "x](u)";
        std::string lines;
        for (int i = 0; lines.size() + 20 < size; ++i)
            lines += "echo line " + std::to_string(i) + "\n";
        texts.push_back({"one-line" + suffix, std::string(size, 'x'), Shown::command});
        texts.push_back({"nested-links" + suffix, nested, Shown::plan});
        texts.push_back({"short-lines" + suffix, lines, Shown::question});
        texts.push_back(
            {"closing-brackets" + suffix, "curl https://example.com/ " + std::string(size, ')'), Shown::command});
    }

    std::vector<QProcess*> waiting;
    for (const Text& t : texts) {
        SCOPED_TRACE(t.name);
        const std::string session = "hostile-" + t.name;
        // The session first, with the text as its task, folder and running command...
        QProcess* prompt = hook({{"session_id", session},
                                 {"hook_event_name", "UserPromptSubmit"},
                                 {"cwd", "/tmp/" + t.text},
                                 {"prompt", t.text}});
        ASSERT_TRUE(prompt);
        // An agent runs one hook at a time, each to its end: the request must not overtake its
        // session's prompt, which would withdraw it as the start of a new turn.
        ASSERT_TRUE(prompt->waitForFinished(60000));
        QProcess* tool = hook({{"session_id", session},
                               {"hook_event_name", "PreToolUse"},
                               {"cwd", "/tmp/project"},
                               {"tool_name", "Bash"},
                               {"tool_input", {{"command", t.text}, {"description", t.text}}}});
        ASSERT_TRUE(tool);
        ASSERT_TRUE(tool->waitForFinished(60000));
        // ...then its request.
        const char* tool_name = "Bash";
        corvelle::Json input = {{"command", t.text}, {"description", t.text}};
        if (t.shown == Shown::plan) {
            tool_name = "ExitPlanMode";
            input = {{"plan", t.text}};
        } else if (t.shown == Shown::question) {
            tool_name = "AskUserQuestion";
            input = {{"questions",
                      {{{"question", t.text},
                        {"header", "Lines"},
                        {"multiSelect", false},
                        {"options", {{{"label", "Run"}, {"description", t.text}}, {{"label", "Skip"}}}}}}}};
        }
        QProcess* request = hook({{"session_id", session},
                                  {"hook_event_name", "PermissionRequest"},
                                  {"cwd", "/tmp/project"},
                                  {"tool_name", tool_name},
                                  {"tool_input", input}});
        ASSERT_TRUE(request);
        waiting.push_back(request);
    }

    // The client's line takes its turn behind everything the hooks sent, megabytes of it; once
    // that is in, each answer is timed while the cards show the texts.
    ASSERT_EQ(client({QStringLiteral("list")}), 0);

    // Each card in turn: it says so, the client answers promptly, and denying it shows the next.
    std::set<QString> seen;
    for (std::size_t round = 0; round < texts.size(); ++round) {
        SCOPED_TRACE(round);
        QString id;
        ASSERT_TRUE(XDesktop::waitFor(
            [&] {
                for (const auto& [card, note] : cards()) {
                    if (!seen.count(card) && !note.isEmpty()) {
                        id = card;
                        return true;
                    }
                }
                return false;
            },
            120000))
            << m_log.right(4000).toStdString();
        seen.insert(id);
        EXPECT_TRUE(cards()[id].contains(kShownNote)) << cards()[id].toStdString();

        expectListAnswersPromptly();
        EXPECT_EQ(client({QStringLiteral("deny")}), 0);
    }
    for (QProcess* request : waiting)
        EXPECT_TRUE(request->waitForFinished(60000));

    expectListAnswersPromptly();
    EXPECT_EQ(m_app->state(), QProcess::Running) << m_log.right(4000).toStdString();
    expectNoStallOver();
}

// Through the real hook, each character that would be drawn as nothing or would reorder what is
// drawn reaches the card as its mark, and the card says that it holds such characters.
TEST_F(HostileTextDesktopTest, HiddenCharactersReachTheCardAsMarks)
{
    m_app = startApp(kApp, {}, m_env);
    ASSERT_TRUE(m_app);
    ASSERT_TRUE(XDesktop::waitFor([&] { return client({QStringLiteral("list")}) == 0; }, 60000))
        << appErrors().toStdString();
    ASSERT_EQ(client({QStringLiteral("open"), QStringLiteral("--detail"), QStringLiteral("600")}), 0);

    struct Case
    {
        const char* name;
        std::string character;
        QString mark;
    };
    const Case cases[] = {
        {"right-to-left override", "\u202E", QStringLiteral("\u27E8U+202E\u27E9")},
        {"pop directional formatting", "\u202C", QStringLiteral("\u27E8U+202C\u27E9")},
        {"left-to-right isolate", "\u2066", QStringLiteral("\u27E8U+2066\u27E9")},
        {"pop directional isolate", "\u2069", QStringLiteral("\u27E8U+2069\u27E9")},
        {"right-to-left mark", "\u200F", QStringLiteral("\u27E8U+200F\u27E9")},
        {"Arabic letter mark", "\u061C", QStringLiteral("\u27E8U+061C\u27E9")},
        {"zero-width space", "\u200B", QStringLiteral("\u27E8U+200B\u27E9")},
        {"byte order mark", "\uFEFF", QStringLiteral("\u27E8U+FEFF\u27E9")},
        {"tag letter", "\U000E0041", QStringLiteral("\u27E8U+E0041\u27E9")},
        {"line separator", "\u2028", QStringLiteral("\u27E8U+2028\u27E9")},
        {"escape", "\x1B", QStringLiteral("\u27E8U+001B\u27E9")},
        {"carriage return", "\r", QStringLiteral("\u27E8U+000D\u27E9")},
        {"backspace", "\b", QStringLiteral("\u27E8U+0008\u27E9")},
        {"C1 control", "\u009B", QStringLiteral("\u27E8U+009B\u27E9")},
    };
    std::vector<QProcess*> waiting;
    for (const Case& c : cases) {
        QProcess* request = hook({{"session_id", std::string("hidden-") + c.name},
                                  {"hook_event_name", "PermissionRequest"},
                                  {"cwd", "/tmp/project"},
                                  {"tool_name", "Bash"},
                                  {"tool_input", {{"command", "echo a" + c.character + "b"}}}});
        ASSERT_TRUE(request);
        waiting.push_back(request);
    }

    static const QRegularExpression line(
        QStringLiteral("card \"([^\"]*)\" hidden \"([^\"\\n]*)\" command \"([^\\n]*)\"\\n"));
    std::map<QString, std::pair<QString, QString>> shown;
    std::set<QString> seen;
    for (std::size_t round = 0; round < std::size(cases); ++round) {
        SCOPED_TRACE(round);
        QString id;
        ASSERT_TRUE(XDesktop::waitFor(
            [&] {
                m_log += appErrors();
                for (auto it = line.globalMatch(m_log); it.hasNext();) {
                    const auto match = it.next();
                    shown[match.captured(1)] = {match.captured(2), match.captured(3)};
                }
                for (const auto& [card, texts] : shown) {
                    if (!seen.count(card) && !texts.second.isEmpty()) {
                        id = card;
                        return true;
                    }
                }
                return false;
            },
            60000))
            << m_log.right(4000).toStdString();
        seen.insert(id);
        const auto& [note, command] = shown[id];
        // Which character this card holds: the one whose mark it draws.
        const Case* found = nullptr;
        for (const Case& c : cases) {
            if (command == QStringLiteral("$ echo a") + c.mark + QStringLiteral("b"))
                found = &c;
        }
        EXPECT_TRUE(found) << "the card draws " << command.toStdString();
        EXPECT_TRUE(note.contains(QStringLiteral("hidden or control characters"))) << note.toStdString();
        EXPECT_EQ(client({QStringLiteral("deny")}), 0);
    }
    // Every character of the table was drawn by one of the cards.
    std::set<QString> commands;
    for (const auto& [card, texts] : shown)
        commands.insert(texts.second);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(commands.count(QStringLiteral("$ echo a") + c.mark + QStringLiteral("b")));
    }
    for (QProcess* request : waiting)
        EXPECT_TRUE(request->waitForFinished(60000));
}

} // namespace
