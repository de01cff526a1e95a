/*
 * Tests the card that shows a pending Codex question one item at a time, and the model functions
 * it draws from. Most tests use the CodexCardTest fixture: show() builds a card whose answer and
 * hide actions record into calls, steps and hides, and setDelivery then moves the step, sending
 * state and error as a store would. A settle clock read from settleNow stands for how long the
 * card has stood still, and tests move it on by kSettleSeconds when a click or key is meant to
 * count. The last test wires a real EventStore and CodexQuestions to a Codex session log written
 * under a temporary home, so a click reaches the recording terminal.
 */
#include "app/views/CodexQuestionCard.h"

#include "app/kit/ScrollCue.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/CodexQuestions.h"
#include "app/services/EventStore.h"
#include "app/views/CodexCardModel.h"
#include "app/views/DecisionSettle.h"
#include "core/base/Dates.h"
#include "core/base/Json.h"
#include "support/AppTestSupport.h"
#include "support/DecisionSettleForTests.h"
#include "support/LinearTime.h"
#include "support/RecordingTerminal.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QImage>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;

// Three items: one of four options, one of two, and one with none, which only free text can
// answer.
CodexPendingQuestion threeItems()
{
    CodexPendingQuestion q;
    q.id = "call_1";
    q.items = {{"Runner?", {"pytest", "unittest", "nose2", "tox"}, 0},
               {"Parallel?", {"Yes", "No"}, 1},
               {"Anything else?", {}, 2}};
    return q;
}

// One recorded answer: the option index the ticket decided and the typed text, if any; the
// defaulted == lets whole call lists be compared in one EXPECT_EQ.
struct Call
{
    std::int64_t option;
    std::optional<std::string> text;
    bool operator==(const Call&) const = default;
};

// One item of `n` options, "option 0", "option 1", …
CodexPendingQuestion manyOptions(std::size_t n)
{
    // With n of 0 the single item has no options at all.
    CodexPendingQuestion q;
    q.id = "call_many";
    CodexPendingQuestion::Item item{"Which?", {}, 0};
    for (std::size_t i = 0; i < n; ++i)
        item.options.push_back("option " + std::to_string(i));
    q.items = {item};
    return q;
}

// A card with recorded actions, shown.
class CodexCardTest : public ::testing::Test
{
protected:
    // The card is shown and events run before the clock is set; settleNow is then moved past the
    // settle window so the first click or key of a test is taken, and tests that want the wait
    // move it again.
    void show(CodexPendingQuestion q, CodexQuestionCard::Delivery delivery = {})
    {
        CodexQuestionCard::Actions actions;
        // Every ticket must decide a Codex answer for this card's own question id; its step goes
        // to steps, and its option and first input string, when there is input, go to calls.
        actions.answer = [this](const DecisionTicket& ticket) {
            const Decides& decides = ticket.decides();
            EXPECT_EQ(decides.kind, Decides::Kind::codexAnswer);
            EXPECT_EQ(decides.ids, std::vector<std::string>{card->question().id});
            steps.push_back(decides.step);
            std::optional<std::string> text;
            if (!ticket.input().empty())
                text = ticket.input().front();
            calls.push_back({decides.option, std::move(text)});
        };
        actions.hide = [this] { ++hides; };
        card = std::make_unique<CodexQuestionCard>(std::move(q), actions);
        card->setDelivery(delivery);
        card->show();
        QApplication::processEvents();
        // The settle function captures the fixture, so later changes to settleNow are seen without
        // setting the clock again.
        card->setClock(testClockPass(), [this] { return settleNow; });
        // The card has stood still long enough to take a click or a key.
        settleNow += DecisionSettle::kSettleSeconds;
    }
    // Clearing first makes each call replace the field's text rather than add to the draft.
    void type(const QString& text)
    {
        card->field()->clear();
        QTest::keyClicks(card->field(), text);
    }

    testing::TempHome home;
    std::unique_ptr<CodexQuestionCard> card;
    std::vector<Call> calls;
    /// The step each answer named.
    std::vector<std::int64_t> steps;
    // Counts calls of the hide action.
    int hides = 0;
    /// What the card reads as the time it has stood on screen.
    double settleNow = 1000;
};

} // namespace

// Steps outside the items clamp: 7 lands on the last item and -1 on the first. A label "n of m" is
// expected only when there are two or more items, and no items give a null item and no label.
TEST(CodexCardModel, CurrentItemStepLabelAndPlaceholder)
{
    const CodexPendingQuestion q = threeItems();
    struct Case
    {
        std::int64_t step;
        std::size_t position;
        const char* label;
    };
    // Worked: with three items, step 7 gives position 2 and "3 of 3", step -1 gives position 0 and
    // "1 of 3".
    const Case cases[] = {{0, 0, "1 of 3"}, {1, 1, "2 of 3"}, {2, 2, "3 of 3"}, {7, 2, "3 of 3"}, {-1, 0, "1 of 3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(CodexCardModel::currentPosition(q, c.step), c.position);
        EXPECT_EQ(CodexCardModel::currentItem(q, c.step), &q.items[c.position]);
        EXPECT_EQ(CodexCardModel::stepLabel(q, c.step), QString::fromUtf8(c.label));
    }
    CodexPendingQuestion one = q;
    one.items.resize(1);
    EXPECT_EQ(CodexCardModel::stepLabel(one, 0), std::nullopt);
    CodexPendingQuestion none = q;
    none.items.clear();
    EXPECT_EQ(CodexCardModel::currentItem(none, 0), nullptr);
    EXPECT_EQ(CodexCardModel::stepLabel(none, 3), std::nullopt);

    EXPECT_EQ(CodexCardModel::placeholder(q.items[0]), QStringLiteral("Other\u2026"));
    EXPECT_EQ(CodexCardModel::placeholder(q.items[2]), QStringLiteral("Your answer\u2026"));
    // Text of only spaces, a newline and a tab is no answer.
    EXPECT_FALSE(CodexCardModel::freeText(q.items[0], QStringLiteral(" \n\t ")));
    // Trimmed to "tox -e py" and given option 4, one past the last of the item's four options.
    const auto free = CodexCardModel::freeText(q.items[0], QStringLiteral(" tox -e py \n"));
    ASSERT_TRUE(free);
    EXPECT_EQ(free->option, 4);
    EXPECT_EQ(free->text, "tox -e py");
}

// A right-to-left override in a title or a zero-width space in an option must bring a note; plain
// text must not.
TEST(CodexCardModel, SaysWhenTheTitleOrAnOptionHoldsHiddenCharacters)
{
    struct Case
    {
        const char* name;
        CodexPendingQuestion::Item item;
        bool note;
    };
    const Case cases[] = {
        {"plain", {"Runner?", {"pytest", "tox"}, 0}, false},
        {"in the title", {"Run\u202Ener?", {"pytest"}, 0}, true},
        {"in an option", {"Runner?", {"pytest", "to\u200Bx"}, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto note = CodexCardModel::hiddenCharactersNote(c.item);
        EXPECT_EQ(note.has_value(), c.note);
        if (note) {
            EXPECT_TRUE(note->contains(QStringLiteral("hidden or control characters")));
        }
    }
}

// A click on row 2 records option 2 with no text. Text of spaces shows the send button yet neither
// the button nor Return sends it, and typed text goes as option 4, trimmed, while the field keeps
// what was typed.
TEST_F(CodexCardTest, OptionsAndFreeTextGoToTheStoreCall)
{
    show(threeItems());
    EXPECT_EQ(card->stepLabelText(), QStringLiteral("1 of 3"));
    EXPECT_EQ(card->titleText(), QStringLiteral("Runner?"));
    ASSERT_EQ(card->optionRows().size(), 4);
    QTest::mouseClick(card->optionRows().at(2), Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<Call>{{2, std::nullopt}}));

    EXPECT_FALSE(card->sendButton()->isVisible());
    type(QStringLiteral("   "));
    EXPECT_TRUE(card->sendButton()->isVisible()) << "shown for any typed text";
    QTest::mouseClick(card->sendButton(), Qt::LeftButton);
    QTest::keyClick(card->field(), Qt::Key_Return);
    // The one call is still the earlier click.
    EXPECT_EQ(calls.size(), 1u) << "blank text sends nothing";

    type(QStringLiteral("hypothesis "));
    QTest::keyClick(card->field(), Qt::Key_Return);
    EXPECT_EQ(calls.back(), (Call{4, "hypothesis"}));
    EXPECT_EQ(card->field()->text(), QStringLiteral("hypothesis ")) << "kept until the step moves on";
}

// Rows are made in batches as the list scrolls, so a first showing makes more than five rows and
// fewer than 200.
TEST_F(CodexCardTest, AnItemOfThousandsOfOptionsIsMadeAsItIsScrolled)
{
    // Enough for a few batches; the cost of showing 2,000 is measured below.
    show(manyOptions(100));
    auto* scroll = card->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    const qsizetype first = card->optionRows().size();
    EXPECT_GT(first, 5);
    EXPECT_LT(first, 200);
    // The words name every option past the edge, made or not, and the free answer.
    const QList<QWidget*> rows = card->optionRows();
    const int hidden = int(std::count_if(rows.begin(), rows.end(), [&](QWidget* row) {
        return row->mapTo(scroll->viewport(), QPoint(0, row->height())).y() > ScrollCue::shownBottom(scroll);
    }));
    // Worked: with 20 rows made and 12 of them below the edge, the words must read "93 more
    // options below": 12 hidden, 80 not yet made, and the free answer.
    EXPECT_EQ(ScrollCue::wordsBelow(scroll), QStringLiteral("%1 more options below").arg(hidden + 100 - first + 1));
    // Scrolled to the end again and again, every row is made, and the last answers as the first.
    for (int scrolls = 0; scrolls < 1000 && card->optionRows().size() < 100; ++scrolls) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QApplication::processEvents();
        QApplication::processEvents();
    }
    ASSERT_EQ(card->optionRows().size(), 100);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QApplication::processEvents();
    // The rows made by the last scroll are new, so the clock moves past the settle window and
    // refreshWait lets them take a click; the last row then answers as option 99.
    settleNow += DecisionSettle::kSettleSeconds;
    card->refreshWait();
    QTest::mouseClick(card->optionRows().back(), Qt::LeftButton);
    EXPECT_EQ(calls, (std::vector<Call>{{99, std::nullopt}}));

    // Showing it costs what is shown, not what was sent.
    const CodexPendingQuestion small = manyOptions(250);
    const CodexPendingQuestion large = manyOptions(2000);
    const auto shown = [](const CodexPendingQuestion& q) {
        CodexQuestionCard one(q, CodexQuestionCard::Actions{});
        one.show();
        QApplication::processEvents();
        one.repaint();
    };
    // Showing 2000 options must take less than kLinearGrowthLimit times the time for 250, plus 5
    // ms, so a very small first time cannot fail the bound on its own.
    const auto [smallTime, largeTime] = testing::growthTimes([&] { shown(small); }, [&] { shown(large); });
    EXPECT_LT(largeTime, testing::kLinearGrowthLimit * smallTime + 5.0)
        << smallTime << " ms against " << largeTime << " ms";
}

// Read to its end, an item of n or of 8n options keeps the same few rows shown and costs the same
// to scroll: the rows far from the view lie hidden with their room kept and are still counted in
// the words at its edges.
TEST_F(CodexCardTest, ScrollingALongItemCostsWhatIsNearTheViewNotWhatWasMade)
{
    // 150 options against 1200, eight times as many.
    constexpr std::size_t kSmall = 150;
    CodexQuestionCard small(manyOptions(kSmall), CodexQuestionCard::Actions{});
    CodexQuestionCard large(manyOptions(8 * kSmall), CodexQuestionCard::Actions{});
    const auto shownRows = [](const CodexQuestionCard& card) {
        const QList<QWidget*> rows = card.optionRows();
        return int(std::count_if(rows.begin(), rows.end(), [](const QWidget* row) { return row->isVisible(); }));
    };
    for (CodexQuestionCard* card : {&small, &large}) {
        card->resize(420, card->sizeHint().height());
        card->show();
        QApplication::processEvents();
        auto* scroll = card->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        QScrollBar* bar = scroll->verticalScrollBar();
        const std::size_t options = card == &small ? kSmall : 8 * kSmall;
        SCOPED_TRACE(std::to_string(options) + " options");
        // Scrolls to the end until every row is made, capped at 5000 tries so a card that stops
        // making rows fails the ASSERT.
        for (int scrolls = 0; scrolls < 5000 && std::size_t(card->optionRows().size()) < options; ++scrolls) {
            bar->setValue(bar->maximum());
            QApplication::processEvents();
            QApplication::processEvents();
        }
        const QList<QWidget*> rows = card->optionRows();
        ASSERT_EQ(std::size_t(rows.size()), options);
        // Even with all 1200 made, fewer than 150 rows may be visible.
        EXPECT_LT(shownRows(*card), int(kSmall)) << "far more is shown than is near the view";
        // What is read and what the words say add up, at the end and back at the top.
        for (const int value : {bar->maximum(), bar->minimum()}) {
            bar->setValue(value);
            QApplication::processEvents();
            const QWidget* viewport = scroll->viewport();
            const int top = ScrollCue::shownTop(scroll);
            const int bottom = ScrollCue::shownBottom(scroll);
            int read = 0;
            for (const QWidget* row : rows) {
                const int y = row->mapTo(viewport, QPoint(0, 0)).y();
                // A row counts as read only when visible and overlapping the band from the shown
                // top to the shown bottom.
                read += row->isVisible() && y + row->height() > top && y < bottom ? 1 : 0;
            }
            const QWidget* free = card->field()->parentWidget();
            const int freeY = free->mapTo(viewport, QPoint(0, 0)).y();
            // The free answer row is counted too, which is why the total below is the option count
            // plus one.
            read += freeY + free->height() > top && freeY < bottom ? 1 : 0;
            ASSERT_GT(read, 0);
            const auto said = [](const QString& words) {
                static const QRegularExpression count(QStringLiteral("^([0-9]+) more options? (above|below)$"));
                const auto match = count.match(words);
                // Empty words mean 0 and a matching phrase gives its number; any other text gives
                // -1000000, which throws the sum far off so the check fails.
                return words.isEmpty() ? 0 : match.hasMatch() ? match.captured(1).toInt() : -1000000;
            };
            const QString above = ScrollCue::wordsAbove(scroll);
            const QString below = ScrollCue::wordsBelow(scroll);
            // Worked: 150 options at the top, no words above, 6 rows read, so the words below must
            // say 145, and 0 + 6 + 145 = 151.
            EXPECT_EQ(said(above) + read + said(below), int(options) + 1)
                << above.toStdString() << " / " << read << " read / " << below.toStdString();
        }
        // Left mid-list, where the timed wheel turns start.
        bar->setValue(bar->maximum() / 2);
        QApplication::processEvents();
    }
    // The large card may show at most 24 more visible rows than the small one.
    EXPECT_LE(shownRows(large), shownRows(small) + 24);

    // A turn of the wheel each way, in the middle of the list, drawn.
    const auto turn = [](CodexQuestionCard& card) {
        QScrollBar* bar = card.findChild<QScrollArea*>()->verticalScrollBar();
        const int from = bar->value();
        // The bar goes 60 above and then 60 below the value it started at, with a repaint after
        // each.
        for (const int step : {60, -60}) {
            bar->setValue(from + step);
            card.repaint();
        }
    };
    const auto [smallTime, largeTime] = testing::growthTimes([&] { turn(small); }, [&] { turn(large); });
    // Work that follows what was made would take about 8 times as long.
    EXPECT_LT(largeTime, 3.0 * smallTime + 1.0) << smallTime << " ms against " << largeTime << " ms";
}

TEST_F(CodexCardTest, StepsSendingAndErrors)
{
    show(threeItems());
    type(QStringLiteral("draft"));
    const std::string error = "Couldn\u2019t deliver the answer to Codex. Your answer is still here; try again.";

    // A delivery is step, sending, and error; while sending, the field and hide button are
    // disabled and a click on a row records nothing.
    card->setDelivery({0, true, std::nullopt});
    EXPECT_TRUE(card->showsSending());
    EXPECT_FALSE(card->field()->isEnabled());
    EXPECT_FALSE(card->hideButton()->isEnabled());
    QTest::mouseClick(card->optionRows().at(0), Qt::LeftButton);
    EXPECT_TRUE(calls.empty()) << "the card is disabled while sending";

    // A failed delivery shows its error and keeps the draft.
    card->setDelivery({0, false, error});
    EXPECT_FALSE(card->showsSending());
    EXPECT_EQ(card->errorText(), QString::fromStdString(error));
    EXPECT_EQ(card->field()->text(), QStringLiteral("draft")) << "a failed delivery keeps the typed answer";

    // Step 1 clears the error and the draft and shows the two rows of "Parallel?".
    card->setDelivery({1, false, std::nullopt});
    EXPECT_EQ(card->errorText(), QString());
    EXPECT_EQ(card->field()->text(), QString()) << "the next item starts empty";
    EXPECT_EQ(card->stepLabelText(), QStringLiteral("2 of 3"));
    EXPECT_EQ(card->optionRows().size(), 2);

    // Step 5 clamps to the last item, which has no options and asks for free text.
    card->setDelivery({5, false, std::nullopt});
    EXPECT_EQ(card->stepLabelText(), QStringLiteral("3 of 3"));
    EXPECT_EQ(card->titleText(), QStringLiteral("Anything else?"));
    EXPECT_TRUE(card->optionRows().isEmpty());
    EXPECT_EQ(card->field()->placeholderText(), QStringLiteral("Your answer\u2026"));

    // With decisions barred the field is disabled, so Return records nothing.
    card->setDecisionsAllowed(false);
    type(QStringLiteral("x"));
    QTest::keyClick(card->field(), Qt::Key_Return);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(card->field()->isEnabled());
    card->setDecisionsAllowed(true);
    type(QStringLiteral("skip slow tests"));
    // The item on show changed just now: Return waits as a click does.
    QTest::keyClick(card->field(), Qt::Key_Return);
    EXPECT_TRUE(calls.empty());
    settleNow += DecisionSettle::kSettleSeconds;
    QTest::keyClick(card->field(), Qt::Key_Return);
    // Free text on an item of no options is option 0, the option count, and the step named is 5,
    // the one given rather than the clamped position.
    EXPECT_EQ(calls, (std::vector<Call>{{0, "skip slow tests"}}));
    EXPECT_EQ(steps, std::vector<std::int64_t>{5});

    QTest::mouseClick(card->hideButton(), Qt::LeftButton);
    EXPECT_EQ(hides, 1);
}

TEST_F(CodexCardTest, AnAnswerAimedAtOneItemNeverAnswersTheNextThatTakesItsPlace)
{
    // The card replaces its rows in place when the step moves on: the second click of a double
    // click, a key or an accessibility press that lands on the new rows answers nothing until
    // they have stood on screen; then it answers the item shown.
    struct Way
    {
        const char* name;
        std::function<void(CodexQuestionCard&)> answer;
    };
    const Way ways[] = {
        {"click", [](CodexQuestionCard& c) { QTest::mouseClick(c.optionRows().at(0), Qt::LeftButton); }},
        {"double click",
         [](CodexQuestionCard& c) {
             // As the pointer sends one: press, release, the second press as a double click,
             // release.
             QWidget* row = c.optionRows().at(0);
             QTest::mousePress(row, Qt::LeftButton);
             QTest::mouseRelease(row, Qt::LeftButton);
             QTest::mouseDClick(row, Qt::LeftButton);
             QTest::mouseRelease(row, Qt::LeftButton);
         }},
        {"click()", [](CodexQuestionCard& c) { static_cast<QAbstractButton*>(c.optionRows().at(0))->click(); }},
        {"accessibility press",
         [](CodexQuestionCard& c) {
             QAccessibleInterface* face = QAccessible::queryAccessibleInterface(c.optionRows().at(0));
             ASSERT_TRUE(face && face->actionInterface());
             face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
         }},
        {"typed text and Return",
         [](CodexQuestionCard& c) {
             c.field()->setText(QStringLiteral("maybe"));
             QTest::keyClick(c.field(), Qt::Key_Return);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        calls.clear();
        steps.clear();
        show(threeItems());
        // Step 1 puts the two rows of "Parallel?" where the first item's rows were.
        card->setDelivery({1, false, std::nullopt});
        // The next item's rows are laid out where the last ones were.
        QApplication::processEvents();
        way.answer(*card);
        QApplication::processEvents();
        EXPECT_TRUE(calls.empty());
        // Rows still inside the settle window are drawn disabled.
        EXPECT_FALSE(card->optionRows().at(0)->isEnabled()) << "drawn waiting";

        settleNow += DecisionSettle::kSettleSeconds;
        // Once the clock has moved on, refreshWait must enable them again.
        card->refreshWait();
        EXPECT_TRUE(card->optionRows().at(0)->isEnabled());
        way.answer(*card);
        // Polls rather than checking once, so an answer that arrives through the event loop is
        // still seen.
        ASSERT_TRUE(testing::spinUntil([&] { return !calls.empty(); }));
        for (const std::int64_t step : steps)
            EXPECT_EQ(step, 1) << "the answer names the step it showed";
        // Typed text on "Parallel?", which has two options, is option 2.
        EXPECT_EQ(calls.front().option, way.name == std::string("typed text and Return") ? 2 : 0);
    }
}

TEST_F(CodexCardTest, TheOptionOnItsWayIsDrawnPicked)
{
    show(threeItems());
    EXPECT_EQ(card->pickedOption(), std::nullopt);
    QTest::mouseClick(card->optionRows().at(2), Qt::LeftButton);
    ASSERT_EQ(calls, (std::vector<Call>{{2, std::nullopt}}));
    // Picked once the store says the answer is on its way, and only while it is.
    card->setDelivery({0, true, std::nullopt});
    EXPECT_EQ(card->pickedOption(), 2);
    // Drawn apart from the same row not picked, at the same moment.
    const QImage picked = card->optionRows().at(2)->grab().toImage();
    // With no sent option the same row, still sending, must draw differently, and setting it back
    // must draw the same image again.
    card->setSentOption(std::nullopt);
    EXPECT_NE(card->optionRows().at(2)->grab().toImage(), picked);
    card->setSentOption(2);
    EXPECT_EQ(card->optionRows().at(2)->grab().toImage(), picked);
    // A failed delivery drops the pick.
    card->setDelivery({0, false, "not delivered"});
    EXPECT_EQ(card->pickedOption(), std::nullopt);
    // Typed text on its way picks no row; the next item starts with none picked.
    type(QStringLiteral("pip"));
    settleNow += DecisionSettle::kSettleSeconds;
    QTest::keyClick(card->field(), Qt::Key_Return);
    ASSERT_EQ(calls.size(), 2u);
    // Typed text went as option 4, which no row of the first item holds, so no row is picked.
    card->setDelivery({0, true, std::nullopt});
    EXPECT_EQ(card->pickedOption(), std::nullopt);
    // Moving to step 1 starts with none picked, even while sending.
    card->setDelivery({1, true, std::nullopt});
    EXPECT_EQ(card->pickedOption(), std::nullopt);
    // An option set as sent is picked while its answer is on its way.
    card->setSentOption(1);
    EXPECT_EQ(card->pickedOption(), 1);
}

TEST_F(CodexCardTest, AQuestionWithoutItemsSaysWhereToAnswerIt)
{
    CodexPendingQuestion empty = threeItems();
    empty.items.clear();
    // No items, shown at step 2.
    show(empty, {2, false, std::nullopt});
    // Not an empty card: it says there is nothing to answer here, and where to answer.
    EXPECT_EQ(card->titleText(), CodexCardModel::nothingToAnswer());
    EXPECT_TRUE(card->titleText().contains(QStringLiteral("terminal")));
    EXPECT_EQ(card->stepLabelText(), QString());
    EXPECT_TRUE(card->optionRows().isEmpty());
    EXPECT_FALSE(card->field()->isVisible());
    EXPECT_TRUE(card->hideButton()->isVisible());
    QTest::mouseClick(card->hideButton(), Qt::LeftButton);
    EXPECT_EQ(hides, 1);
}

// What the card draws sits as far above its bottom edge as from its sides, whatever ends it (the
// last option, an error, the sending note, the note that there is nothing to answer), at either
// text scale.
TEST_F(CodexCardTest, TheBottomInsetMatchesTheSideInsets)
{
    struct Case
    {
        const char* name;
        bool items;
        CodexQuestionCard::Delivery delivery;
    };
    const Case cases[] = {
        {"options", true, {}},
        {"an error", true, {0, false, std::string("Codex did not take the answer")}},
        {"sending", true, {0, true, std::nullopt}},
        {"nothing to answer", false, {}},
    };
    for (const double scale : {1.0, 1.6})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at text scale " + std::to_string(scale));
            // The text scale is set before show, so the card is built at that scale.
            CVSettings::d().set(QStringLiteral("contentScale"), scale);
            CodexPendingQuestion q = threeItems();
            if (!c.items)
                q.items.clear();
            show(q, c.delivery);
            card->adjustSize();
            QApplication::processEvents();
            const QRect drawn = card->childrenRect();
            ASSERT_FALSE(drawn.isEmpty());
            const int left = drawn.left();
            // QRect::right is inclusive, hence the -1: a card 300 wide with children ending at x
            // 287 has a right inset of 12, and a left at 12 matches it.
            const int right = card->width() - 1 - drawn.right();
            // The bottom inset comes from the same inclusive edge as the right one.
            const int bottom = card->height() - 1 - drawn.bottom();
            EXPECT_EQ(left, right);
            EXPECT_EQ(bottom, left) << "card " << card->width() << "x" << card->height() << ", drawn " << drawn.x()
                                    << "," << drawn.y() << " " << drawn.width() << "x" << drawn.height();
        }
}

namespace
{

// One newline-ended JSON record in the shape of a Codex session log line: an ISO 8601 timestamp, a
// type and a payload.
std::string logRecord(const std::string& type, const Json& payload, double when)
{
    return dumpJson({{"timestamp", formatIso8601(when, true)}, {"type", type}, {"payload", payload}}) + "\n";
}

} // namespace

TEST(CodexQuestionCardStore, AnswersAndHidingReachTheQuestions)
{
    testing::TempHome home;
    testing::RecordingSound sound;
    testing::RecordingTerminal terminal;
    // The scheduler starts at the real time, so the log's timestamps of a minute ago fall just
    // before it.
    ManualScheduler scheduler{nowUnix()};
    auto options = EventStore::Options::standard();
    // Timers stay off; the store and the questions are polled by hand below.
    options.startTimers = false;
    fs::create_directories(options.dataFolder);
    EventStore store(scheduler, options);
    CodexQuestions codex(store);

    // A Codex session log with an open two-item question, as Codex writes it today.
    const std::time_t seconds = static_cast<std::time_t>(nowUnix());
    // The log's folder is named for today's local date as year, month and day, under
    // .codex/sessions in the temporary home.
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char day[32];
    std::snprintf(day, sizeof day, "%04d/%02d/%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    const fs::path folder = home.path() / ".codex" / "sessions" / day;
    fs::create_directories(folder);
    const double now = nowUnix();
    Json questions = Json::array();
    questions.push_back({{"title", "Runner?"}, {"options", {"pytest", "unittest", "nose2"}}});
    questions.push_back({{"title", "Why?"}, {"options", Json::array()}});
    // The session's id and working folder come first, then a request_user_input call whose
    // arguments are the questions as a JSON string, ten seconds later.
    std::ofstream(folder / "rollout-q.jsonl")
        << logRecord("session_meta", {{"id", "sess-q"}, {"cwd", "/w/q"}}, now - 60)
        << logRecord("response_item",
                     {{"type", "function_call"},
                      {"name", "request_user_input"},
                      {"call_id", "call_q"},
                      {"arguments", dumpJson(Json{{"questions", questions}})}},
                     now - 50);
    int changes = 0;
    QObject::connect(&store, &EventStore::changed, [&] { ++changes; });
    // The store reads the session first; only after it has changed are the questions polled.
    store.pollCodexActivity();
    ASSERT_TRUE(testing::spinUntil([&] { return changes > 0; }));
    codex.poll();
    ASSERT_TRUE(testing::spinUntil([&] { return codex.question().has_value(); }));

    CodexQuestionCard card(codex, *codex.question());
    card.show();
    double settleNow = 1000;
    // The card gets the same settle clock as the fixture, but this test keeps its own settleNow.
    card.setClock(testClockPass(), [&] { return settleNow; });
    EXPECT_EQ(card.stepLabelText(), QStringLiteral("1 of 2"));
    // The first click comes before the settle window has passed.
    QTest::mouseClick(card.optionRows().at(2), Qt::LeftButton);
    EXPECT_FALSE(codex.sendingAnswer()) << "a click on a card just shown answers nothing";
    settleNow += DecisionSettle::kSettleSeconds;
    QTest::mouseClick(card.optionRows().at(2), Qt::LeftButton);
    ASSERT_TRUE(testing::spinUntil([&] { return !codex.sendingAnswer() && codex.step() == 1; }));
    // Option index 2 reaches the terminal as "send 3" to the session from the log.
    EXPECT_EQ(terminal.calls, (std::vector<std::string>{"send 3 (active tab) to sess-q"}));
    EXPECT_EQ(card.stepLabelText(), QStringLiteral("2 of 2")) << "the card follows the question's step";
    EXPECT_EQ(card.field()->placeholderText(), QStringLiteral("Your answer\u2026"));

    // Hiding takes the question away for good.
    QTest::mouseClick(card.hideButton(), Qt::LeftButton);
    EXPECT_FALSE(codex.question());
    EXPECT_TRUE(codex.hiddenCalls().count("call_q"));
}

} // namespace corvelle
