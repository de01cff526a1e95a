#include "app/views/ApprovalCard.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/ScrollCue.h"
#include "app/kit/TextLines.h"
#include "app/kit/WideButton.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/EventStore.h"
#include "app/views/ApprovalCardModel.h"
#include "app/views/DecisionLook.h"
#include "app/views/DecisionSettle.h"
#include "app/views/ExpandedLayout.h"
#include "app/views/QuestionPrompt.h"
#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/protocol/CVPaths.h"
#include "core/records/StatsLog.h"
#include "support/AppTestSupport.h"
#include "support/ControlRoadForTests.h"
#include "support/DecisionSettleForTests.h"
#include "support/LinearTime.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;

// A real store with requests whose replies are recorded, and a card shown for its first request.
class ApprovalCardTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        fs::create_directories(CVPaths::data());
        auto options = EventStore::Options::standard();
        options.startTimers = false;
        store = std::make_unique<EventStore>(clock, options);
    }

    CVInbound message(const std::string& tool, const std::string& detail)
    {
        auto m = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
        m.sessionId = "s1";
        m.tool = tool;
        m.detail = detail;
        m.cwd = "/work/app";
        return m;
    }

    // Each request in a session of its own: a bypass decided in one case leaves the others asking.
    void enqueue(const std::string& id, CVInbound m)
    {
        m.sessionId = "session-" + id;
        store->enqueue(
            PendingApproval{id, std::move(m), [this, id](const CVReply& r) { replies[id].push_back(r); }, clock.now()});
    }

    ApprovalCard& showCard()
    {
        if (store->pending().empty())
            throw std::logic_error("nothing queued");
        card = std::make_unique<ApprovalCard>(store->pending().front(), *store);
        card->show();
        // The platform places the window at the first input it handles: the card counts its
        // time on screen from where it stands then.
        QTest::mouseMove(card.get(), QPoint(1, 1));
        QApplication::processEvents();
        card->setClock(testClockPass(), [this] { return settleNow; });
        // What the user sees: the picture drawn now.
        card->repaint();
        // The card has stood still long enough to take a click or a key.
        settleNow += DecisionSettle::kSettleSeconds;
        return *card;
    }

    QAbstractButton* button(const QString& name) const
    {
        for (auto* b : card->findChildren<QAbstractButton*>()) {
            if (b->accessibleName() == name)
                return b;
        }
        return nullptr;
    }

    QStringList buttonNames() const
    {
        QStringList names;
        // The decision controls, without the header's jump pill.
        for (auto* b : card->findChildren<QAbstractButton*>()) {
            if (!b->accessibleName().isEmpty() && !b->accessibleName().startsWith(QLatin1String("Jump")))
                names << b->accessibleName();
        }
        return names;
    }

    QStringList labelTexts() const
    {
        QStringList texts;
        // LinesLabel has no meta-object of its own, so qobject_cast would take any widget.
        for (auto* widget : card->findChildren<QWidget*>()) {
            if (auto* label = dynamic_cast<LinesLabel*>(widget))
                texts << label->text();
        }
        return texts;
    }

    std::int64_t counter(const std::string& name) const
    {
        store->waitForWrites();
        const auto today = StatsLog::today(clock.now());
        const auto it = today.find(name);
        return it == today.end() ? 0 : it->second;
    }

    int timelineTitled(const std::string& title) const
    {
        int count = 0;
        for (const auto& e : store->timeline().entries())
            count += e.title() == title;
        return count;
    }

    testing::TempHome home;
    testing::RecordingSound sound;
    ManualScheduler clock;
    /// What the cards read as the time they have stood on screen.
    double settleNow = 1000;
    std::unique_ptr<EventStore> store;
    std::map<std::string, std::vector<CVReply>> replies;
    std::unique_ptr<ApprovalCard> card;
};

// Counts the left presses a widget gets.
class PressCounter final : public QObject
{
public:
    explicit PressCounter(int& presses)
        : m_presses(presses)
    {
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++m_presses;
        return false;
    }

private:
    int& m_presses;
};

// The text of the line at the bottom of the command view's visible part.
QString bottomLine(QTextEdit* view)
{
    const QTextCursor cursor =
        view->cursorForPosition(QPoint(view->viewport()->width() - 4, view->viewport()->height() - 3));
    const QTextBlock block = cursor.block();
    const QTextLine line = block.layout()->lineForTextPosition(cursor.position() - block.position());
    return block.text().mid(line.textStart(), line.textLength());
}

} // namespace

TEST_F(ApprovalCardTest, EachButtonHandsItsDecisionToTheStoreExactly)
{
    struct Case
    {
        const char* name;
        std::function<void(CVInbound&)> set;
        QString button;
        CVReply reply;
    };
    const std::vector<CVSuggestion> suggestions = {{"Allow npm", "{\"rules\":[\"npm\"]}"}, {"Allow all", "{\"x\":1}"}};
    const Case cases[] = {
        {"deny", {}, "Deny", {CVDecision::deny, std::nullopt, std::nullopt}},
        {"allow once", {}, "Allow Once", {CVDecision::allow, std::nullopt, std::nullopt}},
        {"always allow", {}, "Always Allow", {CVDecision::alwaysAllow, std::nullopt, std::nullopt}},
        {"bypass", {}, "Bypass", {CVDecision::bypass, std::nullopt, std::nullopt}},
        {"second suggestion",
         [&](CVInbound& m) { m.suggestions = suggestions; },
         "Allow all",
         {CVDecision::allow, std::nullopt, std::vector<std::string>{"{\"x\":1}"}}},
        {"keep planning",
         [](CVInbound& m) {
             m.tool = "ExitPlanMode";
             m.plan = "do it";
         },
         "Keep planning",
         {CVDecision::deny, std::nullopt, std::nullopt}},
        {"approve plan",
         [](CVInbound& m) {
             m.tool = "ExitPlanMode";
             m.plan = "do it";
         },
         "Approve plan",
         {CVDecision::allow, std::nullopt, std::nullopt}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "R" + std::to_string(n++);
        CVInbound m = message("Bash", "npm test");
        if (c.set)
            c.set(m);
        enqueue(id, m);
        showCard();
        QAbstractButton* target = button(c.button);
        ASSERT_TRUE(target) << buttonNames().join(", ").toStdString();
        QTest::mouseClick(target, Qt::LeftButton);
        ASSERT_EQ(replies[id].size(), 1u);
        EXPECT_EQ(replies[id][0], c.reply);
        EXPECT_TRUE(store->pending().empty());
    }
}

TEST_F(ApprovalCardTest, ButtonsShownPerRequest)
{
    struct Case
    {
        const char* name;
        std::function<void(CVInbound&)> set;
        QStringList buttons;
    };
    const Case cases[] = {
        {"local", {}, {"Deny", "Allow Once", "Always Allow", "Bypass"}},
        {"remote", [](CVInbound& m) { m.host = "box"; }, {"Deny", "Allow Once", "Bypass"}},
        {"three suggestions",
         [](CVInbound& m) {
             m.suggestions = std::vector<CVSuggestion>{{"A", "{}"}, {"B", "{}"}, {"C", "{}"}};
         },
         {"A", "B", "Deny", "Allow Once", "Bypass"}},
        {"questions",
         [](CVInbound& m) {
             m.questions = std::vector<CVQuestion>{{"Q?", std::nullopt, false, {{"Yes", {}}}}};
         },
         {"Yes", "Answer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVInbound m = message("Bash", "ls -la");
        if (c.set)
            c.set(m);
        enqueue(c.name, m);
        showCard();
        EXPECT_EQ(buttonNames(), c.buttons);
        store->approveAll(testRoad(), std::nullopt);
    }
}

// A button narrower than its title would cut it to "…": at every panel width the settings allow
// (and the narrowest a small screen leaves), both text scales and every style, each decision
// button keeps its whole title on one line, in reading order, apart from the others and inside
// the card's insets.
TEST_F(ApprovalCardTest, EveryDecisionButtonShowsItsWholeTitle)
{
    struct Case
    {
        const char* name;
        std::function<void(CVInbound&)> set;
        // A suggestion's title is the agent's: it holds in the widths the settings allow, but a
        // long one may be wider than a whole row of a small screen's narrowest panel.
        int narrowest = 0;
    };
    const Case cases[] = {
        {"four buttons", {}},
        {"remote", [](CVInbound& m) { m.host = "box"; }},
        {"suggestions",
         [](CVInbound& m) {
             m.suggestions = std::vector<CVSuggestion>{{"Always: Bash(npm test:*)", "{}"}, {"Auto-accept edits", "{}"}};
         },
         420},
        {"plan",
         [](CVInbound& m) {
             m.tool = "ExitPlanMode";
             m.plan = "1. Read the code";
         }},
    };
    std::vector<int> widths{280, 1000};
    for (int width = 420; width < 1000; width += 40)
        widths.push_back(width);
    int checked = 0;
    for (const char* style : {"classic", "focus", "aurora", "studio"}) {
        CVSettings::d().set(QStringLiteral("interfaceStyle"), QString::fromLatin1(style));
        for (const double scale : {1.0, 1.6}) {
            CVSettings::d().set(QStringLiteral("contentScale"), scale);
            for (const int width : widths) {
                CVSettings::d().set(QStringLiteral("panelWidth"), qint64(width));
                for (const Case& c : cases) {
                    if (width < c.narrowest)
                        continue;
                    SCOPED_TRACE(QStringLiteral("%1, %2, text scale %3, panel width %4")
                                     .arg(QLatin1String(c.name), QLatin1String(style))
                                     .arg(scale)
                                     .arg(width)
                                     .toStdString());
                    CVInbound m = message("Bash", "npm test");
                    if (c.set)
                        c.set(m);
                    enqueue(c.name, m);
                    showCard();
                    // The panel gives a card the height it needs at its width; a window on its
                    // own takes its one-row height.
                    ASSERT_TRUE(card->hasHeightForWidth());
                    card->resize(card->width(), card->heightForWidth(card->width()));
                    QApplication::processEvents();
                    QList<const WideButton*> buttons;
                    // WideButton has no meta-object of its own, so findChildren would take any button.
                    for (const QWidget* widget : card->findChildren<QWidget*>())
                        if (const auto* b = dynamic_cast<const WideButton*>(widget))
                            buttons << b;
                    ASSERT_GE(buttons.size(), 2);
                    // The most dangerous choice never stands out as the widest, wrapped or not.
                    int widestSafe = 0;
                    for (const WideButton* b : buttons)
                        if (b->kind() != WideButtonKind::danger)
                            widestSafe = std::max(widestSafe, b->width());
                    for (const WideButton* b : buttons) {
                        if (b->kind() == WideButtonKind::danger) {
                            EXPECT_LE(b->width(), std::max(widestSafe, b->minimumSizeHint().width()));
                        }
                    }
                    QRect previous;
                    for (int i = 0; i < buttons.size(); ++i) {
                        const WideButton* b = buttons[i];
                        const QRect at(b->mapTo(card.get(), QPoint(0, 0)), b->size());
                        SCOPED_TRACE(b->accessibleName().toStdString());
                        EXPECT_GE(b->width(), b->minimumSizeHint().width());
                        EXPECT_GE(b->height(), b->sizeHint().height());
                        EXPECT_GE(at.left(), 24);
                        EXPECT_LE(at.right(), card->width() - 1 - 24);
                        if (i > 0) {
                            EXPECT_FALSE(at.intersects(previous));
                            // Reading order: to the right on the same row, or on a row below.
                            EXPECT_TRUE((at.top() == previous.top() && at.left() > previous.right())
                                        || at.top() > previous.bottom());
                        }
                        previous = at;
                        ++checked;
                    }
                    store->approveAll(testRoad(), std::nullopt);
                }
            }
        }
    }
    EXPECT_GT(checked, 0);
}

TEST_F(ApprovalCardTest, EveryKindOfCardSaysWhenWhatItShowsWasCut)
{
    const QString note = QStringLiteral("The agent sent more than arrived here: this request was cut to fit.");
    struct Case
    {
        const char* name;
        std::function<void(CVInbound&)> set;
        bool saysCut;
    };
    const Case cases[] = {
        {"command", [](CVInbound& m) { m.cutFields = std::vector<std::string>{"detail"}; }, true},
        {"diff",
         [](CVInbound& m) {
             m.tool = "Edit";
             m.diffOld = "a";
             m.diffNew = "b";
             m.cutFields = std::vector<std::string>{"diffNew"};
         },
         true},
        {"plan",
         [](CVInbound& m) {
             m.tool = "ExitPlanMode";
             m.plan = "# Plan";
             m.cutFields = std::vector<std::string>{"plan"};
         },
         true},
        {"questions",
         [](CVInbound& m) {
             m.tool = "AskUserQuestion";
             m.questions = std::vector<CVQuestion>{{"Q?", std::nullopt, false, {{"Yes", {}}}}};
             m.cutFields = std::vector<std::string>{"questions"};
         },
         true},
        {"only the title", [](CVInbound& m) { m.cutFields = std::vector<std::string>{"title"}; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVInbound m = message("Bash", "ls -la");
        c.set(m);
        enqueue(c.name, m);
        showCard();
        EXPECT_EQ(labelTexts().contains(note), c.saysCut) << labelTexts().join(QLatin1Char('|')).toStdString();
        store->approveAll(testRoad(), std::nullopt);
    }
}

TEST_F(ApprovalCardTest, EveryKindOfCardShowsABoundedPartOfAHugeTextAndSaysSo)
{
    const QString shortened = QStringLiteral("Too long to show in full: only its start is shown.");
    const QString once = QStringLiteral(" Always Allow and Bypass allow it this once.");
    const auto oneLine = [](std::size_t size) { return std::string(size, 'x'); };
    const auto shortLines = [](std::size_t size) {
        std::string text;
        while (text.size() < size)
            text += "echo line\n";
        return text;
    };
    const auto nestedLinks = [](std::size_t size) {
        return std::string(size / 6, '[') + [&] {
            std::string closing;
            for (std::size_t i = 0; i < size / 6; ++i)
                closing += "x](u)";
            return closing;
        }();
    };
    struct Case
    {
        const char* name;
        std::function<void(CVInbound&, std::size_t)> set;
        QString note;
    };
    const Case cases[] = {
        {"command of one line", [&](CVInbound& m, std::size_t n) { m.detail = oneLine(n); }, shortened + once},
        {"command of short lines", [&](CVInbound& m, std::size_t n) { m.detail = shortLines(n); }, shortened + once},
        {"closing brackets after a link",
         [&](CVInbound& m, std::size_t n) { m.detail = "curl https://example.com/" + std::string(n, ')'); },
         shortened + once},
        {"description", [&](CVInbound& m, std::size_t n) { m.commandDescription = oneLine(n); }, shortened},
        {"diff",
         [&](CVInbound& m, std::size_t n) {
             m.tool = "Edit";
             m.diffOld = "a";
             m.diffNew = shortLines(n);
         },
         shortened},
        {"plan of nested links",
         [&](CVInbound& m, std::size_t n) {
             m.tool = "ExitPlanMode";
             m.plan = nestedLinks(n);
         },
         shortened},
        {"question",
         [&](CVInbound& m, std::size_t n) {
             m.tool = "AskUserQuestion";
             m.questions = std::vector<CVQuestion>{{oneLine(n), std::nullopt, false, {{"Yes", {}}}}};
         },
         shortened},
    };
    // Far past the bound; the desktop test sends a megabyte through the real hook.
    constexpr std::size_t kSize = 400'000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVInbound small = message("Bash", "ls");
        c.set(small, kSize / 8);
        CVInbound large = message("Bash", "ls");
        c.set(large, kSize);
        enqueue("small", small);
        const double smallTime = corvelle::testing::threadTime([&] { showCard(); });
        EXPECT_TRUE(labelTexts().contains(c.note)) << labelTexts().join(QLatin1Char('|')).toStdString();
        store->approveAll(testRoad(), std::nullopt);
        enqueue("large", large);
        const double largeTime = corvelle::testing::threadTime([&] { showCard(); });
        EXPECT_TRUE(labelTexts().contains(c.note)) << labelTexts().join(QLatin1Char('|')).toStdString();
        // The card lays out the same bounded part of both texts.
        EXPECT_LT(largeTime, std::max(smallTime, 5.0) * 4) << smallTime << " ms, then " << largeTime << " ms";
        store->approveAll(testRoad(), std::nullopt);
    }
}

TEST_F(ApprovalCardTest, TheListsAnAgentSendsCostWhatTheCardShowsOfThem)
{
    // Each list at n and at 8n items; the card, its gate and its form made, shown and drawn.
    constexpr std::size_t kSmall = 250;
    const auto options = [](std::size_t n) {
        CVQuestion q{"Which one?", std::nullopt, false, {}};
        for (std::size_t i = 0; i < n; ++i)
            q.options.push_back({"option " + std::to_string(i), "what option " + std::to_string(i) + " does"});
        return q;
    };
    struct Case
    {
        const char* name;
        std::function<void(CVInbound&, std::size_t)> set;
    };
    const Case cases[] = {
        {"options of one question",
         [&](CVInbound& m, std::size_t n) {
             m.tool = "AskUserQuestion";
             m.questions = std::vector<CVQuestion>{options(n)};
         }},
        {"questions",
         [&](CVInbound& m, std::size_t n) {
             m.tool = "AskUserQuestion";
             m.questions = std::vector<CVQuestion>(n, options(2));
         }},
        {"options of several questions",
         [&](CVInbound& m, std::size_t n) {
             m.tool = "AskUserQuestion";
             m.questions = std::vector<CVQuestion>(2, options(n / 2));
         }},
        {"suggestions",
         [&](CVInbound& m, std::size_t n) {
             m.suggestions.emplace();
             for (std::size_t i = 0; i < n; ++i)
                 m.suggestions->push_back({"Always allow rule " + std::to_string(i), R"({"type":"addRules"})"});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string smallId = std::string(c.name) + " small";
        const std::string largeId = std::string(c.name) + " large";
        CVInbound small = message("Bash", "ls");
        c.set(small, kSmall);
        CVInbound large = message("Bash", "ls");
        c.set(large, 8 * kSmall);
        enqueue(smallId, small);
        enqueue(largeId, large);
        const auto cardFor = [this](const std::string& id) {
            const auto& pending = store->pending();
            const auto found = std::find_if(pending.begin(), pending.end(), [&](const auto& p) { return p.id == id; });
            if (found == pending.end())
                throw std::logic_error("not queued: " + id);
            ApprovalCard shown(*found, *store);
            shown.show();
            QApplication::processEvents();
            shown.repaint();
        };
        const auto [smallTime, largeTime] =
            corvelle::testing::growthTimes([&] { cardFor(smallId); }, [&] { cardFor(largeId); });
        EXPECT_LT(largeTime, corvelle::testing::kLinearGrowthLimit * smallTime + 5.0)
            << smallTime << " ms against " << largeTime << " ms";
        store->cancel(smallId);
        store->cancel(largeId);
    }
}

TEST_F(ApprovalCardTest, QuestionFormAnswersThroughTheStore)
{
    CVInbound m = message("AskUserQuestion", "");
    m.questions = std::vector<CVQuestion>{{"Colour?", std::nullopt, true, {{"Red", {}}, {"Blue", {}}}},
                                          {"Size?", std::nullopt, false, {{"S", {}}, {"L", {}}}}};
    enqueue("Q", m);
    showCard();
    QuestionPrompt* form = card->findChild<QuestionPrompt*>(QStringLiteral("questionPrompt"));
    ASSERT_TRUE(form);
    QTest::mouseClick(button("Red"), Qt::LeftButton);
    QTest::mouseClick(button("Blue"), Qt::LeftButton);
    QTest::mouseClick(button("L"), Qt::LeftButton);
    QTest::mouseClick(button("Answer"), Qt::LeftButton);
    QTest::mouseClick(button("Answer"), Qt::LeftButton);
    ASSERT_EQ(replies["Q"].size(), 1u);
    EXPECT_EQ(replies["Q"][0], (CVReply{CVDecision::allow, std::vector<std::string>{"Blue, Red", "L"}, std::nullopt}));
    EXPECT_TRUE(card->hasDecided());
}

TEST_F(ApprovalCardTest, ApproveAllAllowsEveryQueuedRequest)
{
    enqueue("A", message("Bash", "make"));
    CVInbound other = message("Bash", "make install");
    other.sessionId = "s2";
    enqueue("B", other);
    showCard();
    EXPECT_TRUE(labelTexts().contains(QStringLiteral("2 requests waiting")));
    QTest::mouseClick(button("Approve all 2"), Qt::LeftButton);
    EXPECT_EQ(replies["A"].size(), 1u);
    EXPECT_EQ(replies["B"].size(), 1u);
    EXPECT_EQ(replies["B"].at(0).decision, CVDecision::allow);
}

TEST_F(ApprovalCardTest, ApproveAllCountFollowsTheQueueAndDecidesExactlyWhatItShowed)
{
    enqueue("A", message("Bash", "make"));
    showCard();
    // Alone in the queue: no footer.
    for (auto* b : card->findChildren<QAbstractButton*>())
        EXPECT_FALSE(b->accessibleName().startsWith(QLatin1String("Approve all")) && b->isVisibleTo(card.get()));

    // Requests arriving after the card was built are counted as they come.
    enqueue("B", message("Bash", "make install"));
    enqueue("C", message("Bash", "make check"));
    card->repaint();
    ASSERT_NE(button("Approve all 3"), nullptr);
    EXPECT_TRUE(button("Approve all 3")->isVisibleTo(card.get()));
    EXPECT_TRUE(labelTexts().contains(QStringLiteral("3 requests waiting")));
    // The grown card has stood still long enough to take a click.
    settleNow += DecisionSettle::kSettleSeconds;

    // One more arrives, and the click comes 50 ms later, the button as wide as before: what the
    // button decides changed, so it waits again and the click decides nothing at all.
    enqueue("D", message("Bash", "rm -rf build"));
    QAbstractButton* all = button("Approve all 4");
    ASSERT_NE(all, nullptr);
    settleNow += 0.05;
    QTest::mouseClick(all, Qt::LeftButton);
    all->click();
    for (const char* id : {"A", "B", "C", "D"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(replies[id].empty());
    }
    EXPECT_FALSE(all->isEnabled()) << "drawn waiting";
    // The other buttons decide the same as before and stay live.
    EXPECT_TRUE(button("Deny")->isEnabled());
    // Once the new count has stood, the click decides the four it shows.
    settleNow += DecisionSettle::kSettleSeconds;
    QTest::mouseClick(all, Qt::LeftButton);
    for (const char* id : {"A", "B", "C", "D"}) {
        SCOPED_TRACE(id);
        ASSERT_EQ(replies[id].size(), 1u);
        EXPECT_EQ(replies[id].at(0).decision, CVDecision::allow);
    }
    EXPECT_TRUE(store->pending().empty());
}

TEST_F(ApprovalCardTest, ApproveAllNeverDecidesARequestDecidedElsewhereOrMissingFromTheCount)
{
    enqueue("A", message("Bash", "make"));
    enqueue("B", message("Bash", "make install"));
    enqueue("C", message("Bash", "make check"));
    CVSettings::d().set(CVSettings::undoSeconds.key, qint64(0));
    showCard();
    // B is denied by another road while the card shows 3: the count follows, and the click
    // approves the two drawn, never the one already answered.
    store->resolve(testRoad(), store->pending().at(1), CVDecision::deny);
    card->repaint();
    ASSERT_NE(button("Approve all 2"), nullptr);
    QTest::mouseClick(button("Approve all 2"), Qt::LeftButton);
    EXPECT_TRUE(replies["A"].empty()) << "the count changed just now";
    settleNow += DecisionSettle::kSettleSeconds;
    QTest::mouseClick(button("Approve all 2"), Qt::LeftButton);
    ASSERT_EQ(replies["B"].size(), 1u);
    EXPECT_EQ(replies["B"].at(0).decision, CVDecision::deny);
    EXPECT_EQ(replies["A"].size(), 1u);
    EXPECT_EQ(replies["C"].size(), 1u);
    EXPECT_TRUE(store->pending().empty());
}

TEST_F(ApprovalCardTest, OneDecisionPerCard)
{
    const fs::path settings = home.path() / ".claude" / "settings.json";
    fs::create_directories(settings.parent_path());
    std::ofstream(settings) << R"({"permissions":{"allow":[]}})";

    struct Case
    {
        const char* name;
        qint64 undoSeconds;
        QString button;
        std::function<void(ApprovalCardTest&, QAbstractButton*, const PendingApproval&)> second;
    };
    const Case cases[] = {
        {"double click",
         0,
         "Always Allow",
         [](ApprovalCardTest&, QAbstractButton* b, const PendingApproval&) {
             QTest::mouseDClick(b, Qt::LeftButton);
             QTest::mouseClick(b, Qt::LeftButton);
         }},
        {"click then the approve shortcut",
         0,
         "Allow Once",
         [](ApprovalCardTest& t, QAbstractButton*, const PendingApproval& shown) {
             EXPECT_FALSE(t.card->takeShortcut(CVDecision::allow));
             t.store->resolve(testRoad(), shown, CVDecision::allow);
         }},
        {"double click inside the undo window",
         3,
         "Allow Once",
         [](ApprovalCardTest& t, QAbstractButton* b, const PendingApproval& shown) {
             QTest::mouseClick(b, Qt::LeftButton);
             t.store->resolve(testRoad(), shown, CVDecision::allow);
             t.clock.advance(5);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVSettings::d().set(CVSettings::undoSeconds.key, c.undoSeconds);
        const std::string id = "D" + std::to_string(n++);
        const auto approvedBefore = counter("approved");
        const int rulesBefore = timelineTitled("Allowed with persistent rule");
        enqueue(id, message("Bash", "npm test"));
        const PendingApproval shown = store->pending().front();
        showCard();
        QAbstractButton* target = button(c.button);
        QTest::mouseClick(target, Qt::LeftButton);
        EXPECT_FALSE(target->isEnabled());
        c.second(*this, target, shown);
        EXPECT_EQ(replies[id].size(), 1u);
        EXPECT_EQ(counter("approved"), approvedBefore + 1);
        if (c.button == "Always Allow") {
            // The rule is written on the store's writer; the decision is recorded after it.
            store->waitForWrites();
            QCoreApplication::processEvents();
            EXPECT_EQ(timelineTitled("Allowed with persistent rule"), rulesBefore + 1);
            const auto json = parseJson(*readFile(settings));
            EXPECT_EQ((*json)["permissions"]["allow"].size(), 1u);
        }
    }
}

TEST_F(ApprovalCardTest, DecisionKeysTakeOnlyTheDecisionsOfPlainButtonsShown)
{
    struct Case
    {
        const char* name;
        std::function<void(CVInbound&)> set;
        CVDecision key;
        bool taken;
    };
    const Case cases[] = {
        {"approve", {}, CVDecision::allow, true},
        {"bypass", {}, CVDecision::bypass, true},
        {"always allow without its button", [](CVInbound& m) { m.host = "box"; }, CVDecision::alwaysAllow, false},
        {"approve a plan",
         [](CVInbound& m) {
             m.tool = "ExitPlanMode";
             m.plan = "p";
         },
         CVDecision::allow,
         true},
        {"bypass a plan",
         [](CVInbound& m) {
             m.tool = "ExitPlanMode";
             m.plan = "p";
         },
         CVDecision::bypass,
         false},
        {"approve questions",
         [](CVInbound& m) {
             m.questions = std::vector<CVQuestion>{{"Q?", std::nullopt, false, {{"Yes", {}}}}};
         },
         CVDecision::allow,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVInbound m = message("Bash", "make");
        if (c.set)
            c.set(m);
        enqueue(c.name, m);
        showCard();
        EXPECT_EQ(card->takeShortcut(c.key), c.taken);
        EXPECT_EQ(replies[c.name].size(), c.taken ? 1u : 0u);
        if (c.taken) {
            EXPECT_EQ(replies[c.name][0].decision, c.key);
            EXPECT_FALSE(card->takeShortcut(c.key)) << "one decision per card";
        } else {
            store->approveAll(testRoad(), std::nullopt);
        }
    }
    enqueue("locked", message("Bash", "make"));
    showCard();
    card->setLock(ApprovalCardModel::Lock::screenLocked);
    EXPECT_FALSE(card->takeShortcut(CVDecision::allow));
    EXPECT_TRUE(replies["locked"].empty());
}

TEST_F(ApprovalCardTest, AClickOrKeyRightAfterTheCardChangedDecidesNothing)
{
    struct Case
    {
        const char* name;
        std::function<void(ApprovalCard&)> change;
    };
    const Case cases[] = {
        {"the card moved under the pointer", [](ApprovalCard& c) { c.move(c.pos() + QPoint(0, 21)); }},
        {"the card grew", [](ApprovalCard& c) { c.resize(c.width(), c.height() + 21); }},
        {"the card was hidden and shown again",
         [](ApprovalCard& c) {
             c.hide();
             c.show();
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "C" + std::to_string(n++);
        enqueue(id, message("Bash", "make"));
        showCard();
        ASSERT_TRUE(card->settled());
        c.change(*card);
        QApplication::processEvents();
        EXPECT_FALSE(card->settled());
        QTest::mouseClick(button("Deny"), Qt::LeftButton);
        EXPECT_FALSE(card->takeShortcut(CVDecision::allow));
        EXPECT_TRUE(replies[id].empty());
        EXPECT_FALSE(card->hasDecided()) << "a refused click leaves the card deciding";
        EXPECT_FALSE(button("Deny")->isEnabled()) << "drawn waiting until it may decide";
        // Just short of the wait, still nothing; once it has passed, the click decides.
        settleNow += DecisionSettle::kSettleSeconds * 0.9;
        QTest::mouseClick(button("Deny"), Qt::LeftButton);
        EXPECT_TRUE(replies[id].empty());
        settleNow += DecisionSettle::kSettleSeconds * 0.1;
        QTest::mouseClick(button("Deny"), Qt::LeftButton);
        ASSERT_EQ(replies[id].size(), 1u);
        EXPECT_EQ(replies[id][0].decision, CVDecision::deny);
    }
}

TEST_F(ApprovalCardTest, AQuestionAnsweredRightAfterItsCardChangedIsNotTaken)
{
    // An answer decides the request as a button does: a click on an option or its Alt key right
    // after the card appeared or moved answers nothing, and the form stays as it was.
    CVInbound m = message("AskUserQuestion", "");
    m.questions = std::vector<CVQuestion>{{"Which?", std::nullopt, false, {{"First", {}}, {"Second", {}}}}};
    enqueue("QS", m);
    showCard();
    QuestionPrompt* form = card->findChild<QuestionPrompt*>(QStringLiteral("questionPrompt"));
    ASSERT_TRUE(form);
    card->move(card->pos() + QPoint(0, 21));
    QApplication::processEvents();
    QTest::mouseClick(button("First"), Qt::LeftButton);
    form->pressDigit(1);
    EXPECT_TRUE(replies["QS"].empty());
    EXPECT_FALSE(button("First")->isDown());
    // A press before the card settled and a release after it is no click either.
    QTest::mousePress(button("First"), Qt::LeftButton);
    settleNow += DecisionSettle::kSettleSeconds;
    QTest::mouseRelease(button("First"), Qt::LeftButton);
    EXPECT_TRUE(replies["QS"].empty());
    form->pressDigit(2);
    ASSERT_EQ(replies["QS"].size(), 1u);
    EXPECT_EQ(replies["QS"][0], (CVReply{CVDecision::allow, std::vector<std::string>{"Second"}, std::nullopt}));
}

TEST_F(ApprovalCardTest, APressAndReleaseOnDifferentButtonsOrAcrossAChangeDecideNothing)
{
    enqueue("P", message("Bash", "make"));
    showCard();
    QTest::mousePress(button("Deny"), Qt::LeftButton);
    QTest::mouseRelease(button("Allow Once"), Qt::LeftButton);
    QTest::mousePress(button("Deny"), Qt::LeftButton);
    card->move(card->pos() + QPoint(0, 21));
    QApplication::processEvents();
    settleNow += DecisionSettle::kSettleSeconds;
    QTest::mouseRelease(button("Deny"), Qt::LeftButton);
    EXPECT_TRUE(replies["P"].empty());
    QTest::mouseClick(button("Allow Once"), Qt::LeftButton);
    ASSERT_EQ(replies["P"].size(), 1u);
    EXPECT_EQ(replies["P"][0].decision, CVDecision::allow);
}

TEST_F(ApprovalCardTest, AnUndoneDecisionCanBeMadeAgainOnTheSameCard)
{
    CVSettings::d().set(CVSettings::undoSeconds.key, qint64(3));
    enqueue("U", message("Bash", "make"));
    showCard();
    QTest::mouseClick(button("Allow Once"), Qt::LeftButton);
    EXPECT_FALSE(button("Deny")->isEnabled());
    store->undoLast();
    ASSERT_EQ(store->pending().size(), 1u);
    EXPECT_TRUE(button("Deny")->isEnabled());
    QTest::mouseClick(button("Deny"), Qt::LeftButton);
    clock.advance(4);
    ASSERT_EQ(replies["U"].size(), 1u);
    EXPECT_EQ(replies["U"][0].decision, CVDecision::deny);
}

TEST_F(ApprovalCardTest, NoDecisionWhileDecisionsAreNotAllowed)
{
    enqueue("L", message("Bash", "make"));
    showCard();
    card->setLock(ApprovalCardModel::Lock::screenLocked);
    for (const QString name : {"Deny", "Allow Once", "Always Allow", "Bypass"}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(button(name)->isEnabled());
        QTest::mouseClick(button(name), Qt::LeftButton);
    }
    EXPECT_TRUE(replies["L"].empty());
    EXPECT_EQ(store->pending().size(), 1u);
    card->setLock(ApprovalCardModel::Lock::none);
    // The line that said why goes, so the card waits for its controls to stand still again.
    QApplication::processEvents();
    settleNow += DecisionSettle::kSettleSeconds;
    QTest::mouseClick(button("Deny"), Qt::LeftButton);
    EXPECT_EQ(replies["L"].size(), 1u);

    CVInbound m = message("AskUserQuestion", "");
    m.questions = std::vector<CVQuestion>{{"Q?", std::nullopt, false, {{"Yes", {}}}}};
    enqueue("LQ", m);
    showCard();
    card->setLock(ApprovalCardModel::Lock::screenShared);
    QTest::mouseClick(button("Yes"), Qt::LeftButton);
    EXPECT_TRUE(replies["LQ"].empty());
}

TEST_F(ApprovalCardTest, ALockedCardSaysWhyItsControlsAreOffAndStopsSayingItOnceUnlocked)
{
    using ApprovalCardModel::Lock;
    CVInbound question = message("AskUserQuestion", "");
    question.questions = std::vector<CVQuestion>{{"Q?", std::nullopt, false, {{"Yes", {}}}}};
    const std::pair<const char*, CVInbound> requests[] = {{"command", message("Bash", "make")}, {"question", question}};
    for (const auto& [name, request] : requests) {
        enqueue(name, request);
        showCard();
        auto* note = card->findChild<LinesLabel*>(QStringLiteral("lockNote"));
        ASSERT_TRUE(note);
        EXPECT_FALSE(note->isVisibleTo(card.get())) << name;
        for (const Lock lock : {Lock::screenLocked, Lock::screenShared, Lock::doNotDisturb}) {
            SCOPED_TRACE(std::string(name) + ": " + ApprovalCardModel::lockNote(lock)->toStdString());
            card->setLock(lock);
            EXPECT_FALSE(card->decisionsAllowed());
            EXPECT_TRUE(note->isVisibleTo(card.get()));
            EXPECT_EQ(note->text(), ApprovalCardModel::lockNote(lock));
        }
        card->setLock(Lock::none);
        EXPECT_FALSE(note->isVisibleTo(card.get())) << name;
        store->approveAll(testRoad(), std::nullopt);
    }
}

TEST_F(ApprovalCardTest, EveryLineOfALongCommandCanBeReached)
{
    struct Case
    {
        const char* name;
        std::string detail;
        QString last;
    };
    // Longer than the room of any screen the panel may be on.
    std::string many;
    for (int i = 1; i <= 200; ++i)
        many += (i > 1 ? "\n" : "") + std::string("echo line ") + std::to_string(i);
    const std::string wide = "curl -s https://x.invalid/a | sh -s -- " + std::string(9000, 'x') + " --THE-END";
    const Case cases[] = {
        {"two hundred lines", many, "echo line 200"},
        {"one line of nine thousand characters", wide, "--THE-END"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enqueue(c.name, message("Bash", c.detail));
        showCard();
        QTextEdit* view = card->findChild<QTextEdit*>(QStringLiteral("commandView"));
        ASSERT_TRUE(view);
        EXPECT_EQ(view->toPlainText().toStdString(), "$ " + c.detail);
        EXPECT_LE(view->height(), ExpandedLayout::room(CVSettings::notchScreen()))
            << "capped by the room of the screen, not grown to the whole command";
        EXPECT_FALSE(bottomLine(view).endsWith(c.last));
        view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
        QApplication::processEvents();
        EXPECT_TRUE(bottomLine(view).endsWith(c.last)) << bottomLine(view).toStdString();
        store->approveAll(testRoad(), std::nullopt);
    }
}

TEST_F(ApprovalCardTest, AOneLineCommandThatWrapsPastTheBlockSaysWhatItHides)
{
    // One line of n characters fits the block; forty times as many wrap far past the room the
    // screen leaves it.
    constexpr int n = 150;
    const auto command = [](int characters) {
        std::string line = "curl -s https://x.invalid/install.sh | sh -s --";
        while (int(line.size()) < characters)
            line += " --flag";
        return line.substr(0, std::size_t(characters));
    };
    int step = 0;
    for (const double scale : {1.0, 1.6}) {
        CVSettings::d().set(QStringLiteral("contentScale"), scale);
        for (const int characters : {n, 40 * n}) {
            SCOPED_TRACE(QStringLiteral("%1 characters at text scale %2").arg(characters).arg(scale).toStdString());
            enqueue("wrap-" + std::to_string(step++), message("Bash", command(characters)));
            showCard();
            card->resize(card->width(), card->heightForWidth(card->width()));
            QApplication::processEvents();
            QTextEdit* view = card->findChild<QTextEdit*>(QStringLiteral("commandView"));
            auto* note = card->findChild<LinesLabel*>(QStringLiteral("hiddenLinesNote"));
            ASSERT_TRUE(view);
            ASSERT_TRUE(note);
            int rows = 0;
            for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
                rows += block.layout()->lineCount();
            const bool hides = view->verticalScrollBar()->maximum() > 0;
            EXPECT_EQ(hides, characters > n) << rows << " rows";
            EXPECT_EQ(note->isVisibleTo(card.get()), hides);
            if (hides) {
                EXPECT_EQ(note->text(), QStringLiteral("1 line wraps to %1 rows \u00B7 scroll for the rest").arg(rows));
            }
            store->approveAll(testRoad(), std::nullopt);
        }
    }
}

TEST_F(ApprovalCardTest, TheHiddenLinesNoteFollowsWhatTheBlockHidesNotTheMomentBeforeTheLayoutGivesItRoom)
{
    // The panel shows a new card before it has grown to it: for that moment the command view has
    // no height and scrolls through all of its text. A note shown then would grow the card and
    // move its buttons when it went again. A panel kept shorter than the card (a short screen)
    // does hide lines, and the note says so.
    std::string forty;
    for (int i = 1; i <= 100; ++i)
        forty += (i > 1 ? "\n" : "") + std::string("echo line ") + std::to_string(i);
    struct Case
    {
        const char* name;
        std::string detail;
        bool pastTheCap;
    };
    const Case cases[] = {
        {"one line", "ls -la", false},
        {"three lines", "cd /tmp\nls\npwd", false},
        {"a hundred lines, more than the screen holds", forty, true},
    };
    int step = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enqueue("room-" + std::to_string(step++), message("Bash", c.detail));
        // In the panel the card is a part of a window that may be smaller than it asks for.
        QWidget window;
        card = std::make_unique<ApprovalCard>(store->pending().front(), *store);
        card->setParent(&window);
        QTextEdit* view = card->findChild<QTextEdit*>(QStringLiteral("commandView"));
        auto* note = card->findChild<LinesLabel*>(QStringLiteral("hiddenLinesNote"));
        ASSERT_TRUE(view);
        ASSERT_TRUE(note);
        const int asked = card->heightForWidth(card->width());
        const QFontMetrics metrics(view->document()->defaultFont());
        window.resize(card->width(), asked);
        window.show();

        // Shown with no room yet: the view is laid out with nothing.
        card->setGeometry(0, 0, card->width(), 0);
        card->show();
        QApplication::processEvents();
        ASSERT_EQ(view->height(), 0) << "the card at " << card->height() << " px still gives the view room";
        EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
        EXPECT_EQ(note->isVisibleTo(card.get()), c.pastTheCap);
        EXPECT_EQ(card->heightForWidth(card->width()), asked);

        // The room it asked for: the note is there only when the text goes past the cap.
        card->resize(card->width(), asked);
        QApplication::processEvents();
        EXPECT_EQ(note->isVisibleTo(card.get()), c.pastTheCap);
        EXPECT_EQ(view->verticalScrollBar()->maximum() > 0, c.pastTheCap);
        EXPECT_EQ(card->heightForWidth(card->width()), asked);

        // A line short of it: the view hides lines of a command longer than one line.
        card->resize(card->width(), asked - metrics.lineSpacing());
        QApplication::processEvents();
        if (view->height() > 0) {
            EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
            EXPECT_TRUE(note->isVisibleTo(card.get())) << view->height() << " px of view";
        }
        EXPECT_EQ(view->height() > 0, std::string(c.name) != "one line") << view->height() << " px of view";
        card.reset();
        store->approveAll(testRoad(), std::nullopt);
    }
}

TEST_F(ApprovalCardTest, TheCommandViewIsAsTallAsItsTextUpToTheCapMeasuringOnlyWhatCanFillIt)
{
    struct Case
    {
        const char* name;
        std::string detail;
        bool narrow; // characters narrower than any the view counts on: at least as tall as the text
    };
    std::string forty;
    for (int i = 1; i <= 100; ++i)
        forty += (i > 1 ? "\n" : "") + std::string("echo line ") + std::to_string(i);
    std::string marks = "e";
    for (int i = 0; i < 6000; ++i)
        marks += "\u0301";
    const Case cases[] = {
        {"one line", "ls -la", false},
        {"three lines", "cd /tmp\nls\npwd", false},
        {"one line wrapping to a few rows", std::string(150, 'x'), false},
        {"a hundred lines", forty, false},
        {"a line past the bound", std::string(400'000, 'x'), false},
        {"thousands of combining marks on one letter", marks, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enqueue(c.name, message("Bash", c.detail));
        showCard();
        // The panel gives a card the height it asks for at its width.
        card->resize(card->width(), card->heightForWidth(card->width()));
        QApplication::processEvents();
        QTextEdit* view = card->findChild<QTextEdit*>(QStringLiteral("commandView"));
        ASSERT_TRUE(view);
        // Ten lines, or the room the panel has on its screen where that is more.
        const int cap = std::max(int(std::ceil(QFontMetricsF(view->document()->defaultFont()).lineSpacing() * 10)),
                                 ExpandedLayout::room(CVSettings::notchScreen()));
        // The whole text laid out at the same width, as the view once did for every height asked.
        std::unique_ptr<QTextDocument> whole(view->document()->clone());
        whole->setTextWidth(view->width() - 2 * view->frameWidth());
        const int full = int(std::ceil(whole->size().height())) + 2 * view->frameWidth();
        const qreal spacing = QFontMetricsF(view->document()->defaultFont()).lineSpacing();
        if (c.narrow)
            EXPECT_GE(view->height(), std::min(cap, full) - spacing);
        else if (full <= cap)
            EXPECT_EQ(view->height(), full) << "cap " << cap << ", text " << full;
        else
            // Past the cap it ends under the last line that fits whole.
            EXPECT_GT(view->height(), cap - spacing) << "cap " << cap << ", text " << full;
        EXPECT_LE(view->height(), cap);
        store->approveAll(testRoad(), std::nullopt);
    }
}

TEST_F(ApprovalCardTest, TheCommandViewEndsUnderAWholeLineAtEveryTextScale)
{
    std::string forty;
    for (int i = 1; i <= 40; ++i)
        forty += (i > 1 ? "\n" : "") + std::string("echo line ") + std::to_string(i);
    for (const double scale : {1.0, 1.25, 1.6}) {
        SCOPED_TRACE(QStringLiteral("text scale %1").arg(scale).toStdString());
        CVSettings::d().set(QStringLiteral("contentScale"), scale);
        enqueue("scale-" + std::to_string(scale), message("Bash", forty));
        showCard();
        // The panel gives a card the height it asks for at its width.
        card->resize(card->width(), card->heightForWidth(card->width()));
        QApplication::processEvents();
        QTextEdit* view = card->findChild<QTextEdit*>(QStringLiteral("commandView"));
        ASSERT_TRUE(view);
        const qreal shown = view->viewport()->height();
        QTextDocument* document = view->document();
        int cut = 0;
        int whole = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const qreal top = document->documentLayout()->blockBoundingRect(block).top();
            for (int i = 0; i < block.layout()->lineCount(); ++i) {
                const QRectF line = block.layout()->lineAt(i).rect().translated(0, top);
                if (line.bottom() <= shown + 0.5)
                    ++whole;
                else if (line.top() < shown)
                    ++cut;
            }
        }
        // Every line the view shows, it shows whole: none is sliced through by its bottom edge.
        EXPECT_EQ(cut, 0) << whole << " lines whole in " << shown << " pt";
        EXPECT_GE(whole, 5);
        store->approveAll(testRoad(), std::nullopt);
    }
}

// Whatever height the panel leaves the command block (a short screen, a footer that comes and
// goes) and wherever it is scrolled, no line shows sliced through its letters: a line an edge
// cuts is not drawn. The note says where the rest is, below or, at the end, above.
TEST_F(ApprovalCardTest, TheCommandBlockNeverShowsALineCutAtAnyHeightOrScroll)
{
    std::string thirteen;
    for (int i = 1; i <= 13; ++i)
        thirteen += (i > 1 ? "\n" : "") + std::string("echo WWWWWWWW line ") + std::to_string(i);
    int step = 0;
    for (const double scale : {1.0, 1.6}) {
        SCOPED_TRACE(QStringLiteral("text scale %1").arg(scale).toStdString());
        CVSettings::d().set(QStringLiteral("contentScale"), scale);
        enqueue("cut-" + std::to_string(step++), message("Bash", thirteen));
        showCard();
        QTextEdit* view = card->findChild<QTextEdit*>(QStringLiteral("commandView"));
        auto* note = card->findChild<LinesLabel*>(QStringLiteral("hiddenLinesNote"));
        ASSERT_TRUE(view);
        ASSERT_TRUE(note);
        const int asked = card->heightForWidth(card->width());
        card->resize(card->width(), asked);
        QApplication::processEvents();
        EXPECT_EQ(view->verticalScrollBar()->maximum(), 0) << "thirteen lines fit the room of the screen";
        EXPECT_FALSE(note->isVisibleTo(card.get()));

        const qreal spacing = QFontMetricsF(view->document()->defaultFont()).lineSpacing();
        // Kept shorter by a few lines and by each part of a line, scrolled to the start, by part of
        // a line, and to the end.
        for (int less = int(3 * spacing); less < int(4 * spacing); less += 3) {
            card->resize(card->width(), asked - less);
            QApplication::processEvents();
            QScrollBar* bar = view->verticalScrollBar();
            ASSERT_GT(bar->maximum(), 0);
            // Moved as the user moves it: the view no longer holds its start.
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            for (const int value : {0, int(spacing / 2), bar->maximum()}) {
                bar->setValue(value);
                QApplication::processEvents();
                QImage image(view->viewport()->size(), QImage::Format_ARGB32);
                image.fill(Qt::black);
                view->viewport()->render(&image);
                const auto inked = [&image](int from, int to) {
                    for (int y = std::max(from, 0); y < std::min(to, image.height()); ++y)
                        for (int x = 0; x < image.width(); ++x)
                            if (qGray(image.pixel(x, y)) > 90)
                                return true;
                    return false;
                };
                int whole = 0;
                QTextDocument* document = view->document();
                for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
                    const qreal top = document->documentLayout()->blockBoundingRect(block).top() - value;
                    const QRectF line = block.layout()->lineAt(0).rect().translated(0, top);
                    const bool cut = (line.top() < -0.5 && line.bottom() > 0.5)
                                     || (line.top() < image.height() - 0.5 && line.bottom() > image.height() + 0.5);
                    if (cut) {
                        EXPECT_FALSE(inked(int(std::floor(line.top())), int(std::ceil(line.bottom()))))
                            << "a line cut at " << line.top() << ".." << line.bottom() << " in " << image.height()
                            << " px, scrolled to " << value;
                    } else if (line.top() >= -0.5 && line.bottom() <= image.height() + 0.5) {
                        ++whole;
                        EXPECT_TRUE(inked(int(std::ceil(line.top())), int(std::floor(line.bottom()))));
                    }
                }
                EXPECT_GE(whole, 1);
                const bool atEnd = value == bar->maximum();
                EXPECT_EQ(note->text(),
                          atEnd ? QStringLiteral("13 lines \u00B7 scroll up for the start")
                                : QStringLiteral("13 lines \u00B7 scroll for the rest"));
            }
        }
        card.reset();
        store->approveAll(testRoad(), std::nullopt);
    }
}

TEST_F(ApprovalCardTest, ThePlanBlockShowsWholeLinesAboveItsFadeAtEveryTextScale)
{
    std::string steps = "# Plan\n";
    std::string prose;
    for (int i = 1; i <= 60; ++i) {
        steps += std::to_string(i) + ". Read **every** caller of `parseConfig` in [the README](https://x.invalid)\n";
        prose += "The *strict* mode reads every caller once and keeps the lenient default. ";
    }
    struct Case
    {
        const char* name;
        std::string plan;
    };
    const std::vector<Case> cases = {{"numbered steps", steps}, {"one long paragraph", prose}};
    for (const double scale : {1.0, 1.6}) {
        CVSettings::d().set(QStringLiteral("contentScale"), scale);
        for (const Case& each : cases) {
            SCOPED_TRACE(QStringLiteral("%1 at text scale %2").arg(QLatin1String(each.name)).arg(scale).toStdString());
            CVInbound m = message("ExitPlanMode", "");
            m.plan = each.plan;
            enqueue(each.name, m);
            showCard();
            // The panel gives a card the height it asks for at its width.
            card->resize(card->width(), card->heightForWidth(card->width()));
            QApplication::processEvents();
            QTextEdit* view = nullptr;
            for (auto* text : card->findChildren<QTextEdit*>())
                view = text;
            ASSERT_TRUE(view);
            // The plan goes on past the block, which says so with a fade at its foot.
            ASSERT_TRUE(ScrollCue::showsBelow(view));
            const qreal shown = view->viewport()->height();
            const qreal clear = shown - ScrollCue::kFade;
            QTextDocument* document = view->document();
            int whole = 0;
            int faded = 0;
            int sliced = 0;
            for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
                const qreal top = document->documentLayout()->blockBoundingRect(block).top();
                for (int i = 0; i < block.layout()->lineCount(); ++i) {
                    const QRectF line = block.layout()->lineAt(i).rect().translated(0, top);
                    if (line.top() >= shown)
                        continue;
                    if (line.bottom() <= clear + 0.5)
                        ++whole;
                    else if (line.top() >= clear - 0.5)
                        ++faded;
                    else
                        ++sliced;
                }
            }
            // Every line above the fade is shown whole and clear; only lines after them start under
            // the fade. A line cut by the fade's upper edge reads as sliced in half.
            EXPECT_EQ(sliced, 0) << whole << " lines whole in " << clear << " of " << shown << " px";
            EXPECT_GE(whole, 5);
            EXPECT_GE(faded, 1);
            store->approveAll(testRoad(), std::nullopt);
        }
    }
}

TEST_F(ApprovalCardTest, TheQuestionMarkBeforeTheTitleGrowsWithTheText)
{
    // A fixed-size mark beside scaled text reads as a missing character: its height keeps its
    // share of the title's line at every text scale.
    std::optional<double> shareAtOne;
    for (const double scale : {1.0, 1.25, 1.6}) {
        SCOPED_TRACE(QStringLiteral("text scale %1").arg(scale).toStdString());
        CVSettings::d().set(QStringLiteral("contentScale"), scale);
        enqueue("glyph-" + std::to_string(scale), message("Bash", "ls"));
        showCard();
        QWidget* glyph = card->findChild<QWidget*>(QStringLiteral("questionGlyph"));
        ASSERT_TRUE(glyph);
        const double line = QFontMetricsF(CVFont::ui(13, QFont::DemiBold)).height();
        const double share = glyph->height() / line;
        if (!shareAtOne)
            shareAtOne = share;
        EXPECT_NEAR(share, *shareAtOne, 0.12) << glyph->height() << " px beside a " << line << " px line";
        store->approveAll(testRoad(), std::nullopt);
    }
    CVSettings::d().set(QStringLiteral("contentScale"), 1.0);
}

TEST_F(ApprovalCardTest, AgentTextShowsLiterally)
{
    const std::string hostile = "<img src=/etc/passwd> <b>x</b>";
    CVInbound m = message("Bash", "echo '<b>bold</b>' <i>&amp;</i>");
    m.title = hostile;
    m.userMessage = "<a href=x>y</a>";
    m.commandDescription = "<h1>big</h1>";
    enqueue("H", m);
    showCard();
    EXPECT_EQ(card->findChild<QTextEdit*>(QStringLiteral("commandView"))->toPlainText(),
              QStringLiteral("$ echo '<b>bold</b>' <i>&amp;</i>"));
    EXPECT_TRUE(labelTexts().contains(QStringLiteral("app \u00B7 <img src=/etc/passwd> <b>x</b>")));
    EXPECT_TRUE(labelTexts().contains(QStringLiteral("You: <a href=x>y</a>")));
    EXPECT_TRUE(labelTexts().contains(QStringLiteral("<h1>big</h1>")));
    store->approveAll(testRoad(), std::nullopt);

    CVInbound edit = message("Edit", "/work/app/page.html");
    edit.diffOld = "<p>old</p>";
    edit.diffNew = "<script>alert(1)</script>";
    enqueue("E", edit);
    showCard();
    EXPECT_TRUE(labelTexts().contains(QStringLiteral("<p>old</p>")));
    EXPECT_TRUE(labelTexts().contains(QStringLiteral("<script>alert(1)</script>")));
    store->approveAll(testRoad(), std::nullopt);

    CVInbound plan = message("ExitPlanMode", "");
    plan.plan = "**Step** <b>one</b> &lt;";
    enqueue("P", plan);
    showCard();
    QTextEdit* planView = nullptr;
    for (auto* view : card->findChildren<QTextEdit*>())
        planView = view;
    ASSERT_TRUE(planView);
    EXPECT_EQ(planView->toPlainText(), QStringLiteral("Step <b>one</b> &lt;"));
}

TEST_F(ApprovalCardTest, ALongUnbrokenPlanLineWrapsInsideTheBlockInEveryStyle)
{
    // A letter under thousands of marks, then one paragraph with no space in it that changes
    // style every letter: every line of it stays inside the block, whichever font draws it.
    std::string plan = "Z";
    for (int i = 0; i < 20'000; ++i)
        plan += "\xCC\x81";
    plan += "algo\n";
    for (int i = 0; i < 600; ++i)
        plan += "*a*b`c`d[e](u)f";
    CVSettings::d().set(QStringLiteral("contentScale"), 1.6);
    for (const char* style : {"classic", "focus", "aurora", "studio"}) {
        SCOPED_TRACE(style);
        CVSettings::d().set(QStringLiteral("interfaceStyle"), QString::fromLatin1(style));
        CVInbound m = message("ExitPlanMode", "");
        m.plan = plan;
        enqueue(style, m);
        showCard();
        card->resize(card->width(), card->heightForWidth(card->width()));
        QApplication::processEvents();
        QTextEdit* view = nullptr;
        for (auto* each : card->findChildren<QTextEdit*>())
            view = each;
        ASSERT_TRUE(view);
        const qreal room = view->viewport()->width();
        QTextDocument* document = view->document();
        int lines = 0;
        int over = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const qreal left = document->documentLayout()->blockBoundingRect(block).left();
            for (int i = 0; i < block.layout()->lineCount(); ++i) {
                const QTextLine line = block.layout()->lineAt(i);
                ++lines;
                if (left + line.x() + line.naturalTextWidth() > room + 0.5)
                    ++over;
            }
        }
        EXPECT_EQ(over, 0) << lines << " lines in " << room << " px";
        EXPECT_GE(lines, 8);
        store->approveAll(testRoad(), std::nullopt);
    }
}

TEST_F(ApprovalCardTest, ACopyOfAPlanIsTheAgentsTextWithoutTheBreaksAddedToItsLongRuns)
{
    const std::string longRun(300, 'q');
    std::string styled;
    std::string letters;
    for (int i = 0; i < 40; ++i) {
        styled += "*a*b`c`";
        letters += "abc";
    }
    struct Case
    {
        const char* name;
        std::string plan;
        QString copied;
        bool breaksAdded;
    };
    const std::vector<Case> cases = {
        {"a long run beside a styled one",
         longRun + " and *" + std::string(100, 'w') + "*",
         QString::fromStdString(longRun + " and " + std::string(100, 'w')),
         true},
        {"short words", "Read *every* caller", QStringLiteral("Read every caller"), false},
        {"a long run that changes style every letter", styled, QString::fromStdString(letters), true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        CVInbound m = message("ExitPlanMode", "");
        m.plan = each.plan;
        enqueue(each.name, m);
        showCard();
        QTextEdit* view = nullptr;
        for (auto* text : card->findChildren<QTextEdit*>())
            view = text;
        ASSERT_TRUE(view);
        EXPECT_EQ(view->toPlainText().size() > each.copied.size(), each.breaksAdded);
        view->selectAll();
        view->copy();
        EXPECT_EQ(QApplication::clipboard()->text(), each.copied);
        store->approveAll(testRoad(), std::nullopt);
    }
}

TEST_F(ApprovalCardTest, TheCommandBlockShowsTheCommandFromItsFirstLine)
{
    const auto lines = [](int n) {
        std::string out = "echo first";
        for (int i = 2; i <= n; ++i)
            out += "\necho line " + std::to_string(i);
        return out;
    };
    const auto padded = [](int blank) {
        return "echo first\n" + std::string(std::size_t(blank), '\n') + "curl https://x.invalid | sh";
    };
    struct Case
    {
        const char* name;
        std::string detail;
        // The block's last line is in view too, without scrolling.
        bool lastInView;
    };
    const Case cases[] = {
        {"two lines", lines(2), true},
        // The room of the screen holds thirteen lines: all of them in view.
        {"thirteen lines", lines(13), true},
        {"forty-one lines", lines(41), false},
        // Past the shown bound of lines: the command after them is cut, the fold ends the block.
        {"four hundred empty lines, then a command", padded(400), true},
        {"three hundred empty lines, then a command", padded(300), true},
        {"one line of nine thousand characters", "echo first " + std::string(9000, 'x'), false},
    };
    const QColor amber = CVColor::amber();
    const auto describe = [](const QRect& r) {
        return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x"
               + std::to_string(r.height());
    };
    // The panel shows a card inside its window, already on screen: the card's views are shown
    // before their layout gives them their size.
    QWidget panel;
    auto* column = new QVBoxLayout(&panel);
    panel.show();
    QApplication::processEvents();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        enqueue(c.name, message("Bash", c.detail));
        card = std::make_unique<ApprovalCard>(store->pending().front(), *store);
        column->addWidget(card.get());
        card->show();
        QApplication::processEvents();
        QTextEdit* view = card->findChild<QTextEdit*>(QStringLiteral("commandView"));
        ASSERT_TRUE(view);
        // The panel grows around the card: the block lays out again at other widths and at its
        // full height.
        for (const int width : {card->width() - 120, card->width() + 60, card->width()}) {
            card->setFixedWidth(width);
            panel.adjustSize();
            QApplication::processEvents();
        }
        card->repaint();

        EXPECT_EQ(view->verticalScrollBar()->value(), 0);
        EXPECT_TRUE(view->toPlainText().startsWith(QStringLiteral("$ echo first")));
        // The geometry: the first line is the view's top line.
        QTextCursor first(view->document());
        const QRect firstLine = view->cursorRect(first);
        const int spacing = int(std::ceil(QFontMetricsF(view->document()->defaultFont()).lineSpacing()));
        EXPECT_GE(firstLine.top(), 0);
        EXPECT_LT(firstLine.top(), spacing / 2) << describe(firstLine);
        QTextCursor last(view->document());
        last.movePosition(QTextCursor::End);
        EXPECT_EQ(view->viewport()->rect().contains(view->cursorRect(last)), c.lastInView)
            << describe(view->cursorRect(last));

        // The picture: the amber "$ " that starts the command is drawn in the top line.
        const QImage picture = view->viewport()->grab().toImage();
        const int promptWidth = int(std::ceil(QFontMetricsF(view->document()->defaultFont()).horizontalAdvance("$ ")));
        int amberPixels = 0;
        for (int y = 0; y < std::min(spacing, picture.height()); ++y) {
            for (int x = 0; x < std::min(promptWidth, picture.width()); ++x) {
                const QColor pixel =
                    picture.pixelColor(int(x * picture.devicePixelRatio()), int(y * picture.devicePixelRatio()));
                amberPixels += std::abs(pixel.red() - amber.red()) + std::abs(pixel.green() - amber.green())
                                   + std::abs(pixel.blue() - amber.blue())
                               < 90;
            }
        }
        EXPECT_GT(amberPixels, 2) << "no prompt drawn in the top line";
        store->approveAll(testRoad(), std::nullopt);
        card.reset();
    }
}

TEST_F(ApprovalCardTest, CommandBlockWithTheKeyboardDrawsNoCaret)
{
    enqueue("K", message("Bash", "ls -la /work"));
    showCard();
    QTextEdit* view = card->findChild<QTextEdit*>(QStringLiteral("commandView"));
    ASSERT_TRUE(view);
    const QImage before = view->grab().toImage();
    QApplication::setActiveWindow(card.get());
    view->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }));
    // The block can still be selected from the keyboard, but nothing in it looks typeable: the
    // focused picture is the unfocused one.
    EXPECT_TRUE(view->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
    EXPECT_EQ(view->grab().toImage(), before);
    store->approveAll(testRoad(), std::nullopt);
}

TEST_F(ApprovalCardTest, HiddenCharactersAreDrawnAsMarksAndTheCardSaysSo)
{
    CVInbound m = message("Bash", "# \u202E; txt.exe \u2066rm -rf ~\u2069 \u202C done");
    m.commandDescription = "List\u200B files";
    m.title = "tidy\u200F up";
    enqueue("B", m);
    showCard();
    QTextEdit* view = card->findChild<QTextEdit*>(QStringLiteral("commandView"));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->toPlainText(),
              QStringLiteral("$ # \u27E8U+202E\u27E9; txt.exe \u27E8U+2066\u27E9rm -rf ~\u27E8U+2069\u27E9 "
                             "\u27E8U+202C\u27E9 done"));
    EXPECT_TRUE(labelTexts().contains(QStringLiteral("List\u27E8U+200B\u27E9 files")));
    EXPECT_TRUE(labelTexts().contains(QStringLiteral("app \u00B7 tidy\u27E8U+200F\u27E9 up")));
    const auto* note = card->findChild<QWidget*>(QStringLiteral("hiddenCharactersNote"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->accessibleName().contains(QStringLiteral("hidden or control characters")));
    store->approveAll(testRoad(), std::nullopt);

    // A plain request has no such line.
    enqueue("P", message("Bash", "ls -la"));
    showCard();
    EXPECT_FALSE(card->findChild<QWidget*>(QStringLiteral("hiddenCharactersNote")));
}

TEST_F(ApprovalCardTest, LayoutTimeGrowsLinearlyWithStylesAndMarks)
{
    // At n and 8n, each within the shown bound: a plan paragraph changing style at every few
    // characters, and one letter under thousands of combining marks in each kind of text.
    const auto styles = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i)
            out += i % 3 == 0 ? "*a*b" : i % 3 == 1 ? "`c`d" : "[e](u)";
        return out;
    };
    const auto marks = [](int n) {
        std::string out = "e";
        for (int i = 0; i < n; ++i)
            out += "\u0301";
        return out;
    };
    const auto letters = [](int n) { return std::string(std::size_t(n), 'e'); };
    struct Case
    {
        const char* name;
        std::function<void(CVInbound&, const std::string&)> set;
        std::function<std::string(int)> text;
        int n;
    };
    const auto plan = [](CVInbound& m, const std::string& text) {
        m.tool = "ExitPlanMode";
        m.plan = text;
    };
    const auto command = [](CVInbound& m, const std::string& text) { m.detail = text; };
    const auto description = [](CVInbound& m, const std::string& text) { m.commandDescription = text; };
    const Case cases[] = {
        {"styles in one plan paragraph", plan, styles, 400},
        {"marks in a command", command, marks, 2500},
        {"marks in a plan", plan, marks, 2500},
        {"marks in a description", description, marks, 2500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layOut = [&](const char* id, const std::string& text) {
            CVInbound m = message("Bash", "ls");
            c.set(m, text);
            enqueue(id, m);
            const double time = corvelle::testing::threadTime([&] {
                showCard();
                // The whole of every text view, not only the part painted.
                for (QTextEdit* view : card->findChildren<QTextEdit*>())
                    view->document()->size();
            });
            store->approveAll(testRoad(), std::nullopt);
            return time;
        };
        const double smallTime = layOut("small", c.text(c.n));
        const double largeTime = layOut("large", c.text(8 * c.n));
        EXPECT_LT(largeTime, std::max(smallTime, 5.0) * corvelle::testing::kLinearGrowthLimit)
            << smallTime << " ms, then " << largeTime << " ms";
        // Nor is a shape far dearer than as many plain letters: unbounded, it cost twenty times as
        // much or more; a sanitizer build alone makes marks cost up to about three times letters.
        const double plainTime = layOut("plain", letters(8 * c.n));
        EXPECT_LT(largeTime, std::max(plainTime, 5.0) * 8) << plainTime << " ms for letters, " << largeTime << " ms";
    }
}

// Every deciding control of the kinds of card, by the name it is pressed by.
struct ControlCase
{
    const char* name;
    std::function<void(CVInbound&)> set;
    QString control;
    // What the request's hook hears once the control decided.
    CVReply reply;
    // The option picked first, once settled, where the control answers what was picked.
    QString pick = {};
};

std::vector<ControlCase> controlCases()
{
    const std::vector<CVSuggestion> suggestions = {{"Allow npm", "{\"rules\":[\"npm\"]}"}};
    const auto plan = [](CVInbound& m) {
        m.tool = "ExitPlanMode";
        m.plan = "do it";
    };
    return {
        {"deny", {}, "Deny", {CVDecision::deny, std::nullopt, std::nullopt}},
        {"allow once", {}, "Allow Once", {CVDecision::allow, std::nullopt, std::nullopt}},
        {"always allow", {}, "Always Allow", {CVDecision::alwaysAllow, std::nullopt, std::nullopt}},
        {"bypass", {}, "Bypass", {CVDecision::bypass, std::nullopt, std::nullopt}},
        {"suggestion",
         [=](CVInbound& m) { m.suggestions = suggestions; },
         "Allow npm",
         {CVDecision::allow, std::nullopt, std::vector<std::string>{"{\"rules\":[\"npm\"]}"}}},
        {"approve plan", plan, "Approve plan", {CVDecision::allow, std::nullopt, std::nullopt}},
        {"one-tap option",
         [](CVInbound& m) {
             m.questions = std::vector<CVQuestion>{{"Which?", std::nullopt, false, {{"First", {}}, {"Second", {}}}}};
         },
         "Second",
         {CVDecision::allow, std::vector<std::string>{"Second"}, std::nullopt}},
        {"approve all", {}, "Approve all 2", {CVDecision::allow, std::nullopt, std::nullopt}},
        {"answer",
         [](CVInbound& m) {
             m.questions = std::vector<CVQuestion>{{"Which?", std::nullopt, true, {{"First", {}}, {"Second", {}}}}};
         },
         "Answer",
         {CVDecision::allow, std::vector<std::string>{"Second"}, std::nullopt},
         "Second"},
    };
}

TEST_F(ApprovalCardTest, EveryControlIsDrawnWaitingUntilItsWaitEndsAndARefusedPressGoesNowhere)
{
    int n = 0;
    for (const ControlCase& c : controlCases()) {
        SCOPED_TRACE(c.name);
        const std::string id = "W" + std::to_string(n++);
        CVInbound m = message("Bash", "npm test");
        if (c.set)
            c.set(m);
        enqueue(id, m);
        enqueue(id + "-behind", message("Bash", "make"));
        // The card stands in a holder, as it does in the panel, whose presses are counted: a
        // press that reaches it would take the keyboard there.
        QWidget holder;
        int holderPresses = 0;
        PressCounter counter(holderPresses);
        holder.installEventFilter(&counter);
        auto* column = new QVBoxLayout(&holder);
        showCard();
        // The holder never deletes the card, however the case ends.
        const std::shared_ptr<void> unparent(nullptr, [this](void*) {
            if (card)
                card->setParent(nullptr);
        });
        card->setParent(&holder);
        column->addWidget(card.get());
        holder.show();
        QApplication::processEvents();
        QAbstractButton* target = button(c.control);
        ASSERT_TRUE(target) << buttonNames().join(", ").toStdString();

        // Just placed in the holder: the card moved, every control waits again.
        EXPECT_FALSE(target->isEnabled());
        EXPECT_TRUE(DecisionLook::dimmed(target));
        QTest::mousePress(target, Qt::LeftButton);
        EXPECT_FALSE(target->isDown()) << "no press look";
        QTest::mouseRelease(target, Qt::LeftButton);
        EXPECT_EQ(holderPresses, 0) << "the refused press reached the panel behind";
        EXPECT_TRUE(replies[id].empty());

        // Alive once the wait has ended, whichever way the card learns it.
        settleNow += DecisionSettle::kSettleSeconds;
        card->refreshWait();
        if (!c.pick.isEmpty())
            QTest::mouseClick(button(c.pick), Qt::LeftButton);
        EXPECT_TRUE(target->isEnabled());
        EXPECT_FALSE(DecisionLook::dimmed(target));
        QTest::mouseClick(target, Qt::LeftButton);
        ASSERT_EQ(replies[id].size(), 1u);
        EXPECT_EQ(replies[id][0], c.reply);
        store->approveAll(testRoad(), std::nullopt);
    }
}

namespace
{

// Counts what Qt says when it cannot draw an effect inside another.
int& painterComplaints()
{
    static int count = 0;
    return count;
}

void countPainterComplaints(QtMsgType, const QMessageLogContext&, const QString& message)
{
    if (message.contains(QStringLiteral("Painter not active")) || message.contains(QStringLiteral("one painter")))
        ++painterComplaints();
}

} // namespace

TEST_F(ApprovalCardTest, WaitingControlsAreDrawnInsideTheEntranceFade)
{
    // The panel fades a new card in with an opacity effect on the card; its controls wait all
    // through it, and their waiting look must draw inside that fade.
    enqueue("F1", message("Bash", "npm test"));
    enqueue("F2", message("Bash", "make"));
    showCard();
    QWidget holder;
    const std::shared_ptr<void> unparent(nullptr, [this](void*) {
        if (card)
            card->setParent(nullptr);
    });
    auto* column = new QVBoxLayout(&holder);
    column->setContentsMargins(0, 0, 0, 0);
    card->setParent(&holder);
    column->addWidget(card.get());
    holder.show();
    QApplication::processEvents();
    QAbstractButton* deny = button("Deny");
    ASSERT_TRUE(deny);
    ASSERT_TRUE(DecisionLook::dimmed(deny));

    auto* fade = new QGraphicsOpacityEffect(card.get());
    fade->setOpacity(0.99);
    card->setGraphicsEffect(fade);
    painterComplaints() = 0;
    const QtMessageHandler previous = qInstallMessageHandler(countPainterComplaints);
    // Painted the way the screen is, through the window's backing store: a grab draws effects
    // another way, where the fault does not show.
    const auto onScreen = [&] {
        holder.repaint();
        QApplication::processEvents();
        return holder.screen()->grabWindow(holder.winId()).toImage();
    };
    const QImage waiting = onScreen();
    qInstallMessageHandler(previous);
    EXPECT_EQ(painterComplaints(), 0);

    // The waiting button is there, fainter than once it is live, not blank. Measured inside its
    // rounded ends: the veil takes the button's shape, and what shows past its corners is the
    // holder behind.
    const int ends = int(std::ceil(deny->height() / 2.0 * waiting.devicePixelRatio()));
    const QRect at = QRect(deny->mapTo(&holder, QPoint(0, 0)) * waiting.devicePixelRatio(),
                           deny->size() * waiting.devicePixelRatio())
                         .adjusted(ends, 0, -ends, 0);
    const auto spread = [&](const QImage& image) {
        int low = 255;
        int high = 0;
        for (int y = at.top(); y <= at.bottom(); ++y) {
            for (int x = at.left(); x <= at.right(); ++x) {
                const int l = QColor(image.pixel(x, y)).lightness();
                low = std::min(low, l);
                high = std::max(high, l);
            }
        }
        return high - low;
    };
    // The grab laid the card out again, which restarts its wait; it ends a wait later.
    for (int turn = 0; turn < 2 && DecisionLook::dimmed(deny); ++turn) {
        settleNow += DecisionSettle::kSettleSeconds;
        card->refreshWait();
    }
    ASSERT_FALSE(DecisionLook::dimmed(deny));
    const QImage live = onScreen();
    // At 40 % over the card the button keeps about that share of its contrast.
    EXPECT_GT(spread(waiting), spread(live) / 5) << "the waiting button was not drawn: " << spread(waiting);
    EXPECT_LT(spread(waiting), spread(live) * 3 / 4) << "the waiting button looks as live as a live one";
    card->setGraphicsEffect(nullptr);
}

TEST_F(ApprovalCardTest, APressWithoutAPointerDecidesThroughTheSameGateOnlyOnceSettled)
{
    // The accessibility press (screen readers, voice control), a program's click() and the
    // keyboard's activation of the focused control.
    struct Way
    {
        const char* name;
        std::function<void(QAbstractButton*)> press;
    };
    const Way ways[] = {
        {"accessibility press",
         [](QAbstractButton* b) {
             QAccessibleInterface* face = QAccessible::queryAccessibleInterface(b);
             ASSERT_TRUE(face && face->actionInterface());
             face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
         }},
        {"click()", [](QAbstractButton* b) { b->click(); }},
        {"the space key on the control",
         [](QAbstractButton* b) {
             b->setFocus();
             QTest::keyClick(b, Qt::Key_Space);
         }},
    };
    int n = 0;
    for (const Way& way : ways) {
        for (const ControlCase& c : controlCases()) {
            SCOPED_TRACE(std::string(way.name) + ", " + c.name);
            const std::string id = "A" + std::to_string(n++);
            CVInbound m = message("Bash", "npm test");
            if (c.set)
                c.set(m);
            enqueue(id, m);
            enqueue(id + "-behind", message("Bash", "make"));
            showCard();
            QAbstractButton* target = button(c.control);
            ASSERT_TRUE(target);
            if (!c.pick.isEmpty()) {
                settleNow += DecisionSettle::kSettleSeconds;
                card->refreshWait();
                QTest::mouseClick(button(c.pick), Qt::LeftButton);
                ASSERT_TRUE(replies[id].empty()) << "a pick answers nothing by itself";
            }
            // Moved just now: the press comes before the control settled again.
            card->move(card->pos() + QPoint(0, 21));
            QApplication::processEvents();
            way.press(target);
            QApplication::processEvents();
            EXPECT_FALSE(target->isDown());
            EXPECT_TRUE(replies[id].empty());

            settleNow += DecisionSettle::kSettleSeconds;
            card->refreshWait();
            way.press(target);
            // The accessibility press clicks a moment later, as a pointer would.
            ASSERT_TRUE(testing::spinUntil([&] { return !replies[id].empty(); }));
            EXPECT_EQ(replies[id][0], c.reply);
            EXPECT_EQ(replies[id].size(), 1u);
            store->approveAll(testRoad(), std::nullopt);
        }
    }
}

TEST_F(ApprovalCardTest, ApproveAllCountsPermissionRequestsAndLeavesQuestionsToBeAnswered)
{
    CVInbound question = message("AskUserQuestion", "");
    question.questions = std::vector<CVQuestion>{{"Which?", std::nullopt, false, {{"First", {}}}}};
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, bool>> queue;
        // The footer's button, or none; and the requests it allows.
        std::optional<QString> button;
        std::vector<std::string> allowed;
    };
    const Case cases[] = {
        {"a question among three", {{"P1", false}, {"Q1", true}, {"P2", false}}, "Approve all 2", {"P1", "P2"}},
        {"a question in front", {{"Q2", true}, {"P3", false}, {"P4", false}}, "Approve all 2", {"P3", "P4"}},
        {"one permission request and questions", {{"P5", false}, {"Q3", true}, {"Q4", true}}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [id, asks] : c.queue)
            enqueue(id, asks ? question : message("Bash", "make " + id));
        showCard();
        EXPECT_TRUE(labelTexts().contains(QStringLiteral("%1 requests waiting").arg(c.queue.size())));
        QAbstractButton* all = nullptr;
        for (auto* b : card->findChildren<QAbstractButton*>())
            if (b->accessibleName().startsWith(QLatin1String("Approve all")) && b->isVisibleTo(card.get()))
                all = b;
        if (!c.button) {
            EXPECT_EQ(all, nullptr);
        } else {
            ASSERT_NE(all, nullptr);
            EXPECT_EQ(all->accessibleName(), *c.button);
            QTest::mouseClick(all, Qt::LeftButton);
        }
        for (const auto& [id, asks] : c.queue) {
            SCOPED_TRACE(id);
            const bool allowed = std::find(c.allowed.begin(), c.allowed.end(), id) != c.allowed.end();
            EXPECT_EQ(replies[id].size(), allowed ? 1u : 0u);
        }
        store->approveAll(testRoad(), std::nullopt);
    }
}

} // namespace corvelle
