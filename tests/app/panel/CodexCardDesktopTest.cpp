// The built application on a real X desktop answering a Codex question of two items, as a hurried
// user meets it: when the step moves on, item 2's rows take the place of item 1's, so a click
// aimed at item 1 just after it lands on item 2's first option. That click, and any other right
// after the step moved on, answers nothing; once item 2 has stood settled, a click answers it with
// exactly the option clicked. The question comes from a session log in the app's home, the
// answers go to a fake `codex` on the app's PATH that records them; every wait ends on a fact the
// application logs or the fake records.
#include "DecisionDesktopTest.h"
#include "core/base/Dates.h"
#include "core/base/Json.h"
#include "support/CodexLogs.h"
#include "support/FakeCodex.h"
#include "support/PanelGeometryLog.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

using corvelle::testing::FakeCodex;
using corvelle::testing::loggedButton;
using corvelle::testing::XDesktop;
namespace codexlog = corvelle::testing::codexlog;

namespace
{

// How long a question nothing should have answered is watched before the test concludes so.
constexpr int kNothingAnsweredMs = 1500;
// How many questions are asked before the test gives up on landing a click inside the wait: on a
// loaded machine one may come after the wait ended, which proves nothing.
constexpr int kRounds = 5;

// The thread of round `round`'s question: the reply script takes only a UUID as the thread it
// answers, and each round asks anew in a session of its own.
std::string thread(int round)
{
    return "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a" + std::to_string(10 + round);
}

const codexlog::Item kFirst{"Which branch should the release come from?",
                            {"main", "release/2.4", "the current branch"}};
const codexlog::Item kSecond{"Which tests should run first?", {"unit tests", "desktop tests", "none"}};

class CodexCardDesktopTest : public corvelle::testing::DecisionDesktopTest
{
protected:
    void SetUp() override
    {
        startDecisionDesktop({"xdotool", "python3"});
        if (IsSkipped() || HasFatalFailure())
            return;
        // The app's reply script finds the fake first on its PATH; the fake writes what it got
        // into its own folder.
        m_env.insert(QStringLiteral("PATH"), QString::fromLocal8Bit(qgetenv("PATH")));
        m_env.insert(QStringLiteral("FAKE_CODEX_DIR"), QString::fromStdString(m_codex.folder()));
        m_panel = startPanel();
        ASSERT_FALSE(m_panel.isEmpty()) << log().toStdString();
    }

    // Codex asking both items at once in round `round`'s thread, in the form it waits on without
    // its terminal, written where the app reads Codex's session logs. An answered question is
    // never shown again, so each round's has a call of its own.
    void ask(int round)
    {
        const double now = corvelle::nowUnix();
        codexlog::writeLog(
            std::filesystem::path(path("home").toStdString()) / ".codex" / "sessions",
            "rollout-" + thread(round) + ".jsonl",
            codexlog::meta(thread(round), path("home").toStdString(), now - 5)
                + codexlog::questionCall("call_release_" + std::to_string(round), {kFirst, kSecond}, now - 2, true));
    }

    // A row of the card: where it lies in the panel window, and on screen.
    struct Row
    {
        QRect place;
        QPoint at;
    };
    // The row of `option`, once the card has settled showing `title` in the window where it
    // stands, after log position `from`.
    std::optional<Row> settledRow(const std::string& title, const std::string& option, qsizetype from)
    {
        std::optional<Row> row;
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
                row = Row{*place, frame.topLeft() + place->center()};
                return true;
            },
            kHungMs);
        return row;
    }

    // Where in the log the card showing `title` said it showed, after log position `from`, once
    // it has laid out the row of `option` at `place` in the panel window; none until then. Only
    // places written after the card showed count: the card it replaces may have written the same
    // rows just before it went. And only the place where the rows stay: a new card lays its rows
    // out in a few passes (lower down, then half out of the window to the left, then in place),
    // and a click aimed at an earlier pass lands on another row or beside every row.
    std::optional<qsizetype>
    shownAt(const std::string& title, const std::string& option, const QRect& place, qsizetype from)
    {
        const QString text = log();
        const qsizetype shown =
            text.indexOf(QStringLiteral("codex card \"%1\" shown").arg(QString::fromStdString(title)), from);
        if (shown < 0 || loggedButton(text.mid(shown), QString::fromStdString(option)) != place)
            return std::nullopt;
        return shown;
    }

    struct Answer
    {
        std::int64_t item = -1;
        std::string answer;
    };
    // What the last run of the fake codex was asked to tell `to`: the item and the answer.
    std::optional<Answer> lastAnswer(const std::string& to) const
    {
        const auto args = m_codex.arguments();
        if (!args)
            return std::nullopt;
        const auto message = std::find(args->begin(), args->end(), "--message");
        const auto thread = std::find(args->begin(), args->end(), "--thread");
        if (message == args->end() || message + 1 == args->end() || thread == args->end() || thread + 1 == args->end()
            || *(thread + 1) != to)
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
    QString m_panel;
};

TEST_F(CodexCardDesktopTest, AClickRightAfterTheStepMovesOnAnswersNothingAndASettledOneAnswersWhatItNamed)
{
    holdOpen(m_panel);
    ASSERT_FALSE(HasFatalFailure());
    QStringList secondOptions;
    for (const std::string& option : kSecond.options)
        secondOptions << QString::fromStdString(option);
    for (int round = 1;; ++round) {
        ASSERT_LE(round, kRounds) << "no click of " << kRounds << " rounds landed inside the wait of " << kSettleMs
                                  << " ms after the step moved on: the machine is too slow to tell whether an early "
                                  << "click answers anything";
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string asked = thread(round);
        const int runs = m_codex.runs();
        qsizetype from = log().size();
        ask(round);
        const auto first = settledRow(kFirst.title, kFirst.options[0], from);
        ASSERT_TRUE(first) << log().mid(from).toStdString();

        // (a) A click on item 1's first option answers item 1 with it...
        pointAt(first->at);
        const qsizetype asking = from;
        from = log().size();
        click();
        ASSERT_TRUE(XDesktop::waitFor([&] { return m_codex.runs() == runs + 1 && lastAnswer(asked); }, kHungMs))
            << "item 1 was not answered; codex ran " << m_codex.runs() - runs
            << " times for it; the click was aimed at " << first->at.x() << "," << first->at.y() << "; "
            << pointerReport(m_panel).toStdString() << "\nthe log since the question was asked:\n"
            << log().mid(asking).toStdString();
        EXPECT_EQ(lastAnswer(asked)->item, 0);
        EXPECT_EQ(lastAnswer(asked)->answer, kFirst.options[0]);

        // ...and a second click on the same spot comes as soon as item 2's first option stands
        // where item 1's stood.
        std::optional<qsizetype> shown;
        ASSERT_TRUE(XDesktop::waitFor(
            [&] { return (shown = shownAt(kSecond.title, kSecond.options[0], first->place, from)).has_value(); },
            kHungMs))
            << "item 2's first option never stood where item 1's did after item 1 was answered\n"
            << log().mid(from).toStdString();
        click();
        // The rows may still move as item 2's card takes its height: the click lands on one of them.
        const auto press = judgedAfter(*shown, "press", secondOptions);
        ASSERT_TRUE(press) << "no row of item 2 judged the click\n" << log().mid(from).toStdString();
        std::printf("round %d: the click on item 2 was %s, its row had stood %d ms\n",
                    round,
                    press->taken ? "taken" : "refused",
                    press->stoodMs);
        if (!press->early()) {
            // Too late to prove anything: item 2 had stood its wait, and the click answers it
            // with the option clicked; the next round asks again.
            ASSERT_TRUE(press->taken) << "a press " << press->stoodMs << " ms after the step moved on was refused";
            ASSERT_TRUE(XDesktop::waitFor([&] { return m_codex.runs() == runs + 2 && lastAnswer(asked); }, kHungMs))
                << log().mid(from).toStdString();
            EXPECT_EQ(lastAnswer(asked)->item, 1);
            EXPECT_EQ(lastAnswer(asked)->answer, press->control.toStdString());
            // The app looks for the next question only once it has handed this answer over, so
            // the next round asks once the answered question's card has gone.
            const QRegularExpression gone(QStringLiteral("codex card \"[^\"]*\" hidden"));
            ASSERT_TRUE(XDesktop::waitFor([&] { return gone.match(log(), *shown).hasMatch(); }, kHungMs))
                << log().mid(*shown).toStdString();
            continue;
        }
        EXPECT_FALSE(press->taken) << "a press " << press->stoodMs << " ms after the step moved on was taken";

        // (b) That click, inside the wait, answered nothing: item 2 is still open.
        QThread::msleep(kNothingAnsweredMs);
        EXPECT_EQ(m_codex.runs(), runs + 1)
            << "a click inside the wait answered item 2 with \""
            << (lastAnswer(asked) ? lastAnswer(asked)->answer : std::string("?")) << "\"\n"
            << log().mid(from).toStdString();
        ASSERT_EQ(m_codex.runs(), runs + 1);

        // Once item 2 has stood settled, a click on its second option answers it with exactly that.
        const auto other = settledRow(kSecond.title, kSecond.options[1], *shown);
        ASSERT_TRUE(other) << log().mid(*shown).toStdString();
        pointAt(other->at);
        click();
        ASSERT_TRUE(XDesktop::waitFor([&] { return m_codex.runs() == runs + 2 && lastAnswer(asked); }, kHungMs))
            << log().mid(*shown).toStdString();
        EXPECT_EQ(lastAnswer(asked)->item, 1);
        EXPECT_EQ(lastAnswer(asked)->answer, kSecond.options[1]);
        // And nothing more: the question is answered.
        QThread::msleep(kNothingAnsweredMs);
        EXPECT_EQ(m_codex.runs(), runs + 2);
        break;
    }
}

} // namespace
