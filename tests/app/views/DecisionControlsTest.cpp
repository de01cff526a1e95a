#include "app/views/DecisionControls.h"

#include "app/views/DecisionLook.h"
#include "support/AppTestSupport.h"
#include "support/DecisionSettleForTests.h"
#include "support/LinearTime.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvelle
{
namespace
{

using namespace std::chrono_literals;

Decides resolve(const std::string& id, CVDecision decision)
{
    Decides d;
    d.kind = Decides::Kind::resolve;
    d.ids = {id};
    d.decision = decision;
    return d;
}

// A card on screen with Deny and Allow, and the gate of its two buttons, on the steady clock.
struct GatedCard
{
    GatedCard()
    {
        card.resize(300, 80);
        deny->setGeometry(10, 10, 80, 28);
        allow->setGeometry(100, 10, 80, 28);
        gate = new DecisionControls(&card, [] { return std::string("r1"); });
        gate->add(deny, resolve("r1", CVDecision::deny));
        gate->add(allow, resolve("r1", CVDecision::allow));
        card.show();
        QApplication::processEvents();
    }

    QWidget card;
    QPushButton* deny = new QPushButton(QStringLiteral("Deny"), &card);
    QPushButton* allow = new QPushButton(QStringLiteral("Allow"), &card);
    DecisionControls* gate = nullptr;
};

} // namespace

// The geometry log desktop tests aim their clicks by, and the card's own "settled" signal, hear
// of every settling, whatever change started it; a change that leaves nothing to wait for (a
// control gone) settles at once and is said too.
TEST(DecisionControls, SaysItSettledAgainAfterEveryKindOfChange)
{
    struct Case
    {
        const char* name;
        std::function<void(GatedCard&)> change;
    };
    const Case cases[] = {
        {"a control moved", [](GatedCard& c) { c.allow->move(c.allow->pos() + QPoint(0, 12)); }},
        {"what a control decides changed",
         [](GatedCard& c) { c.gate->setDecides(1, resolve("r1", CVDecision::alwaysAllow)); }},
        {"a control hidden", [](GatedCard& c) { c.allow->hide(); }},
        {"a hidden control shown again",
         [](GatedCard& c) {
             c.allow->hide();
             c.allow->show();
         }},
        {"every control forgotten", [](GatedCard& c) { c.gate->clear(); }},
        {"the card hidden and shown again",
         [](GatedCard& c) {
             c.card.hide();
             c.card.show();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatedCard card;
        QSignalSpy said(card.gate, &DecisionControls::settledOnScreen);
        ASSERT_TRUE(testing::spinUntil([&] { return said.count() == 1; }, 60s));
        ASSERT_TRUE(card.gate->settled());

        c.change(card);
        QApplication::processEvents();
        EXPECT_TRUE(testing::spinUntil([&] { return said.count() == 2 && card.gate->settled(); }, 60s))
            << said.count() << " times said, settled: " << card.gate->settled();
        // Once per settling: nothing more while nothing changes.
        testing::spinUntil([] { return false; }, std::chrono::milliseconds(int(DecisionSettle::kSettleSeconds * 1000)));
        EXPECT_EQ(said.count(), 2);
    }
}

// A desktop test times its raced click from a change; the machine may deliver it after the wait
// ended. The gate says how it judged each press and each act, and how long the control had
// stood, so the test can tell a refused early click from one that came too late to prove
// anything.
TEST(DecisionControls, SaysHowItJudgedEachPressAndActAndHowLongTheControlHadStood)
{
    struct Case
    {
        const char* name;
        double at;
        bool byPointer;
        bool taken;
    };
    const Case cases[] = {
        {"a press inside the wait", 100.15, true, false},
        {"an act inside the wait", 100.5, false, false},
        {"a press once settled", 100.75, true, true},
        {"an act once settled", 102, false, true},
    };
    GatedCard card;
    double now = 100;
    card.gate->setClock(testClockPass(), [&now] { return now; });
    QSignalSpy judged(card.gate, &DecisionControls::judged);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        now = c.at;
        if (c.byPointer)
            QTest::mouseClick(card.allow, Qt::LeftButton);
        else
            EXPECT_EQ(card.gate->take(1).has_value(), c.taken);
        ASSERT_EQ(judged.count(), 1);
        const QList<QVariant> said = judged.takeFirst();
        EXPECT_EQ(said.at(0).value<QWidget*>(), card.allow);
        EXPECT_EQ(said.at(1).toBool(), c.byPointer);
        EXPECT_EQ(said.at(2).toBool(), c.taken);
        EXPECT_NEAR(said.at(3).toDouble(), c.at - 100, 1e-9);
    }
}

// A long list of rows (a question's options) is laid out, moved and added to many rows in one
// pass: the gate takes each pass in with one look over its controls, never one look per row, so
// a pass over 8n rows costs about eight times a pass over n, not sixty-four.
TEST(DecisionControls, APassOverEveryRowCostsInProportionToTheRows)
{
    // A card whose column holds `rows` gated rows, shown.
    struct ListCard
    {
        explicit ListCard(int rows)
        {
            card.resize(300, 400);
            gate = new DecisionControls(&card, [] { return std::string("r1"); });
            for (int i = 0; i < rows; ++i)
                addRow(i);
            card.show();
            QApplication::processEvents();
        }
        void addRow(int i)
        {
            auto* row = new QPushButton(QStringLiteral("option %1").arg(i), &column);
            row->setGeometry(0, 30 * i, 280, 28);
            row->show();
            gate->add(row, resolve("r1", CVDecision::allow));
            made.push_back(row);
        }

        QWidget card;
        QWidget column{&card};
        DecisionControls* gate = nullptr;
        std::vector<QPushButton*> made;
    };
    struct Case
    {
        const char* name;
        std::function<void(ListCard&)> pass;
    };
    const Case cases[] = {
        {"every row moved (a note pushed the list down, the card grew)",
         [](ListCard& c) {
             const int by = c.made.front()->y() == 0 ? 1 : -1;
             for (QPushButton* row : c.made)
                 row->move(row->pos() + QPoint(0, by));
         }},
        {"every row resized",
         [](ListCard& c) {
             const int width = c.made.front()->width() == 280 ? 279 : 280;
             for (QPushButton* row : c.made)
                 row->resize(width, row->height());
         }},
        {"every row added to the card on screen (a batch made as the list scrolls)",
         [](ListCard& c) {
             ListCard fresh(0);
             for (std::size_t i = 0; i < c.made.size(); ++i)
                 fresh.addRow(int(i));
             QApplication::processEvents();
             EXPECT_TRUE(fresh.gate->isOpen());
         }},
        {"every row hidden and shown again (a page of a list scrolled far off and back)",
         [](ListCard& c) {
             c.column.hide();
             QApplication::processEvents();
             c.column.show();
         }},
    };
    constexpr int kRows = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListCard small(kRows);
        ListCard large(8 * kRows);
        const auto pass = [&c](ListCard& card) {
            c.pass(card);
            QApplication::processEvents();
        };
        const auto [smallTime, largeTime] = corvelle::testing::growthTimes([&] { pass(small); }, [&] { pass(large); });
        EXPECT_LT(largeTime, corvelle::testing::kLinearGrowthLimit * smallTime + 5.0)
            << smallTime << " ms against " << largeTime << " ms";
        // The gate took the last pass in and settles on it.
        EXPECT_TRUE(testing::spinUntil([&] { return large.gate->settled(); }, 60s));
        EXPECT_TRUE(large.gate->live(int(large.made.size()) - 1));
    }

    // The look over the rows waits for the pass to end; a press does not: one on a row just
    // moved, before the queued look has run, is judged on where the row lies now.
    ListCard card(kRows);
    ASSERT_TRUE(testing::spinUntil([&] { return card.gate->settled(); }, 60s));
    QSignalSpy judged(card.gate, &DecisionControls::judged);
    for (QPushButton* row : card.made)
        row->move(row->pos() + QPoint(0, 4));
    QTest::mousePress(card.made.front(), Qt::LeftButton);
    ASSERT_EQ(judged.count(), 1);
    EXPECT_FALSE(judged.first().at(2).toBool());
    EXPECT_NEAR(judged.first().at(3).toDouble(), 0, 0.3);
}

// Rows hidden together and shown again are each taken in as they go, and drawn waiting as they
// come back, before anything is painted, though the look over the rest is still queued: a row
// shown again never shows live for a frame, and a press on it is refused.
TEST(DecisionControls, RowsHiddenAndShownAgainComeBackWaiting)
{
    QWidget card;
    card.resize(300, 400);
    QWidget column(&card);
    column.setGeometry(0, 0, 300, 400);
    auto* gate = new DecisionControls(&card, [] { return std::string("r1"); });
    std::vector<QPushButton*> rows;
    for (int i = 0; i < 5; ++i) {
        auto* row = new QPushButton(QStringLiteral("option %1").arg(i), &column);
        row->setGeometry(0, 30 * i, 280, 28);
        gate->add(row, resolve("r1", CVDecision::allow));
        rows.push_back(row);
    }
    card.show();
    // Settled, and drawn so on the timer's turn.
    const auto allLive = [&] {
        return gate->settled()
               && std::all_of(rows.begin(), rows.end(), [](const QPushButton* row) { return row->isEnabled(); });
    };

    for (const bool turnBetween : {true, false}) {
        SCOPED_TRACE(turnBetween ? "hidden for a turn" : "hidden and shown within one turn");
        ASSERT_TRUE(testing::spinUntil(allLive, 60s));
        column.hide();
        if (turnBetween)
            QApplication::processEvents();
        column.show();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            EXPECT_FALSE(rows[i]->isEnabled()) << "row " << i;
            EXPECT_TRUE(DecisionLook::dimmed(rows[i])) << "row " << i;
            EXPECT_FALSE(gate->live(int(i))) << "row " << i;
        }
        QSignalSpy judged(gate, &DecisionControls::judged);
        QTest::mousePress(rows.back(), Qt::LeftButton);
        ASSERT_EQ(judged.count(), 1);
        EXPECT_FALSE(judged.first().at(2).toBool());
        QTest::mouseRelease(rows.back(), Qt::LeftButton);
    }
    EXPECT_TRUE(testing::spinUntil(allLive, 60s));
}

} // namespace corvelle
