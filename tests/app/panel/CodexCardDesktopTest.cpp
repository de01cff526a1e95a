// The built application on a real X desktop answering a Codex question of two items, as a hurried
// user meets it: the card replaces item 1's rows in place with item 2's when the step moves on, so
// a double click on item 1's first option would land its second click on item 2's first option.
// That click, and any other right after the step moved on, answers nothing; once item 2 has stood
// settled, a click answers it with exactly the option clicked. The question comes from a session
// log in the app's home, the answers go to a fake `codex` on the app's PATH that records them;
// every wait ends on a fact the application logs or the fake records.
#include "core/base/Dates.h"
#include "core/base/Json.h"
#include "support/AppDesktopTest.h"
#include "support/CodexLogs.h"
#include "support/FakeCodex.h"
#include "support/PanelGeometryLog.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRect>
#include <QThread>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using corvelle::testing::FakeCodex;
using corvelle::testing::loggedButton;
using corvelle::testing::XDesktop;
namespace codexlog = corvelle::testing::codexlog;

namespace
{

const QString kApp = QStringLiteral(CORVELLE_MACOS_DIR "/Corvelle");
// The reply script takes only a UUID as the thread it answers.
constexpr const char* kThread = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
// How long a question nothing should have answered is watched before the test concludes so.
constexpr int kNothingAnsweredMs = 1500;

const codexlog::Item kFirst{"Which branch should the release come from?",
                            {"main", "release/2.4", "the current branch"}};
const codexlog::Item kSecond{"Which tests should run first?", {"unit tests", "desktop tests", "none"}};

class CodexCardDesktopTest : public corvelle::testing::AppDesktopTest
{
protected:
    void SetUp() override
    {
        startDesktop({"xdotool", "python3"},
                     "{\"welcomeSeen\": true, \"collapseOnLeave\": false, \"autoConfigureAgents\": false,"
                     " \"undoSeconds\": 0, \"soundEnabled\": false}\n");
        if (IsSkipped() || HasFatalFailure())
            return;
        m_env.insert(QStringLiteral("CORVELLE_TEST_LOG_GEOMETRY"), QStringLiteral("1"));
        // The app's reply script finds the fake first on its PATH; the fake writes what it got
        // into its own folder.
        m_env.insert(QStringLiteral("PATH"), QString::fromLocal8Bit(qgetenv("PATH")));
        m_env.insert(QStringLiteral("FAKE_CODEX_DIR"), QString::fromStdString(m_codex.folder()));
        m_app = startApp(kApp, {}, m_env);
        ASSERT_TRUE(m_app);
        m_panel = panelWindow();
        ASSERT_FALSE(m_panel.isEmpty()) << log().toStdString();
        ASSERT_TRUE(XDesktop::waitFor([&] { return QFileInfo::exists(path("corvelle.sock")); }, 30000));
    }

    QString log()
    {
        m_log += appErrors();
        return m_log;
    }

    // The panel held open for ten minutes, whatever it shows.
    void holdOpen()
    {
        ASSERT_EQ(client({QStringLiteral("open"), QStringLiteral("--detail"), QStringLiteral("600")}), 0);
        ASSERT_TRUE(XDesktop::waitFor([&] { return geometry(m_panel).height() > 50; }, 30000)) << log().toStdString();
    }

    // Codex asking both items at once, in the form it waits on without its terminal, written where
    // the app reads Codex's session logs.
    void ask()
    {
        const double now = corvelle::nowUnix();
        codexlog::writeLog(std::filesystem::path(path("home").toStdString()) / ".codex" / "sessions",
                           std::string("rollout-") + kThread + ".jsonl",
                           codexlog::meta(kThread, path("home").toStdString(), now - 5)
                               + codexlog::questionCall("call_release", {kFirst, kSecond}, now - 2, true));
    }

    // Where on screen the row of `option` is, once the card has settled showing `title` in the
    // window where it stands, after log position `from`.
    std::optional<QPoint> settledRow(const std::string& title, const std::string& option, qsizetype from)
    {
        std::optional<QPoint> at;
        XDesktop::waitFor(
            [&] {
                const QString text = log();
                const QRect frame = geometry(m_panel);
                const QString settled = QStringLiteral("codex card \"%1\" settled in %2,%3 size %4x%5")
                                            .arg(QString::fromStdString(title))
                                            .arg(frame.x())
                                            .arg(frame.y())
                                            .arg(frame.width())
                                            .arg(frame.height());
                const qsizetype found = text.lastIndexOf(settled);
                if (found < from)
                    return false;
                const auto place = loggedButton(text.left(found), QString::fromStdString(option));
                if (!place)
                    return false;
                at = frame.topLeft() + place->center();
                return true;
            },
            30000);
        return at;
    }

    void pointAt(const QPoint& at)
    {
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    }
    void click()
    {
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }

    struct Answer
    {
        std::int64_t item = -1;
        std::string answer;
    };
    // What the last run of the fake codex was asked to tell the thread: the item and the answer.
    std::optional<Answer> lastAnswer() const
    {
        const auto args = m_codex.arguments();
        if (!args)
            return std::nullopt;
        const auto message = std::find(args->begin(), args->end(), "--message");
        const auto thread = std::find(args->begin(), args->end(), "--thread");
        if (message == args->end() || message + 1 == args->end() || thread == args->end() || thread + 1 == args->end()
            || *(thread + 1) != kThread)
            return std::nullopt;
        const std::string& text = *(message + 1);
        const auto open = text.find('\n');
        const auto close = text.rfind('\n');
        if (open == std::string::npos || close <= open)
            return std::nullopt;
        const auto body = corvelle::parseJson(text.substr(open + 1, close - open - 1));
        if (!body || !body->is_array() || body->size() != 1 || !(*body)[0]["answer"].is_string()
            || !(*body)[0]["questionItemId"].is_string())
            return std::nullopt;
        const auto itemId = corvelle::parseJson((*body)[0]["questionItemId"].get<std::string>());
        if (!itemId || !itemId->is_array() || itemId->size() != 3 || !(*itemId)[2].is_number_integer())
            return std::nullopt;
        return Answer{(*itemId)[2].get<std::int64_t>(), (*body)[0]["answer"].get<std::string>()};
    }

    FakeCodex m_codex;
    QProcess* m_app = nullptr;
    QString m_panel;
    QString m_log;
};

TEST_F(CodexCardDesktopTest, AClickRightAfterTheStepMovesOnAnswersNothingAndASettledOneAnswersWhatItNamed)
{
    holdOpen();
    ASSERT_FALSE(HasFatalFailure());
    qsizetype from = log().size();
    ask();
    const auto first = settledRow(kFirst.title, kFirst.options[0], from);
    ASSERT_TRUE(first) << log().mid(from).toStdString();

    // (a) A double click on item 1's first option: the first click answers item 1 with it...
    pointAt(*first);
    from = log().size();
    click();
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    // ...and the second lands as soon as item 2's rows stand in its place, on item 2's first
    // option under the pointer.
    ASSERT_TRUE(XDesktop::waitFor(
        [&] { return loggedButton(log().mid(from), QString::fromStdString(kSecond.options[0])).has_value(); }, 30000))
        << "item 1 was not answered\n"
        << log().mid(from).toStdString();
    const qsizetype moved = log().size();
    const auto second = loggedButton(log().mid(from), QString::fromStdString(kSecond.options[0]));
    const QPoint secondAt = geometry(m_panel).topLeft() + second->center();
    if (secondAt != *first)
        pointAt(secondAt);
    click();
    std::printf("the second click came %lld ms after the first\n", static_cast<long long>(sinceFirst.elapsed()));
    ASSERT_EQ(m_codex.runs(), 1);
    const auto answered = lastAnswer();
    ASSERT_TRUE(answered) << log().mid(from).toStdString();
    EXPECT_EQ(answered->item, 0);
    EXPECT_EQ(answered->answer, kFirst.options[0]);

    // (b) That click, right after the step moved on, answered nothing: item 2 is still open.
    QThread::msleep(kNothingAnsweredMs);
    EXPECT_EQ(m_codex.runs(), 1) << "a click inside the wait answered item 2 with \""
                                 << (lastAnswer() ? lastAnswer()->answer : std::string("?")) << "\"\n"
                                 << log().mid(from).toStdString();
    ASSERT_EQ(m_codex.runs(), 1);

    // Once item 2 has stood settled, a click on its second option answers it with exactly that.
    const auto other = settledRow(kSecond.title, kSecond.options[1], moved);
    ASSERT_TRUE(other) << log().mid(moved).toStdString();
    pointAt(*other);
    click();
    ASSERT_TRUE(XDesktop::waitFor([&] { return m_codex.runs() == 2 && lastAnswer().has_value(); }, 30000))
        << log().mid(moved).toStdString();
    EXPECT_EQ(lastAnswer()->item, 1);
    EXPECT_EQ(lastAnswer()->answer, kSecond.options[1]);
    // And nothing more: the question is answered.
    QThread::msleep(kNothingAnsweredMs);
    EXPECT_EQ(m_codex.runs(), 2);
}

} // namespace
