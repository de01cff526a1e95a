// Commands, diff lines and the hook review's lines are drawn in the order they run: a
// right-to-left word reads right to left in its place and never moves what stands around it.
#include "app/kit/CVFont.h"
#include "app/kit/TextLines.h"
#include "app/kit/WideButton.h"
#include "app/services/EventStore.h"
#include "app/shell/HookReviewDialog.h"
#include "app/views/ApprovalCard.h"
#include "core/agents/HookChangePlan.h"
#include "core/protocol/CVPaths.h"
#include "support/AppTestSupport.h"
#include "support/ControlRoadForTests.h"
#include "support/TokenOrder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;
using namespace corvelle::testing;

// Commands that mix left-to-right shell tokens with right-to-left file names and words. Each is
// drawn and its tokens must keep the order they run in. The first three start with a left-to-right
// word and the last with a right-to-left one.
const QString kCommands[] = {
    QStringLiteral("cat \u05E7\u05D5\u05D1\u05E5 > \u05D2\u05D9\u05D1\u05D5\u05D9"),
    QStringLiteral("mv \u05E7\u05D5\u05D1\u05E5-1 \u05D2\u05D9\u05D1\u05D5\u05D9-2"),
    QStringLiteral(
        "echo \u0645\u0631\u062D\u0628\u0627 1 2 3 \u05E9\u05DC\u05D5\u05DD; rm -rf ~/\u05E9\u05DC\u05D5\u05DD # "
        "\u0645\u0631\u062D\u0628\u0627 done"),
    // Starting with a right-to-left word, which would turn an automatic paragraph right to left.
    QStringLiteral("\u05D0\u05D1\u05D2 --force > /tmp/\u05D3 < in"),
};

class TextOrderTest : public ::testing::Test
{
public:
    // The data folder is made before the store, and timers are off so that only the manual clock
    // moves time.
    void SetUp() override
    {
        fs::create_directories(CVPaths::data());
        auto options = EventStore::Options::standard();
        options.startTimers = false;
        store = std::make_unique<EventStore>(clock, options);
    }

    // Shows a card for one request. The previous card is destroyed first and the queue emptied,
    // and the request gets a fresh id and session, so each call's card stands alone. The reply
    // callback does nothing, and events are processed so the card is laid out before the test
    // reads it.
    ApprovalCard& cardFor(const CVInbound& request)
    {
        card.reset();
        // Clears any request left by an earlier call, so pending().front() below is the request
        // enqueued here.
        store->approveAll(testRoad(), std::nullopt);
        const std::string id = "r" + std::to_string(++requests);
        CVInbound m = request;
        m.sessionId = "session-" + id;
        store->enqueue(PendingApproval{id, std::move(m), [](const CVReply&) {}, clock.now()});
        card = std::make_unique<ApprovalCard>(store->pending().front(), *store);
        card->show();
        QApplication::processEvents();
        return *card;
    }

    static CVInbound command(const QString& detail)
    {
        // A Bash permission request from claude, with the given text as its command and a fixed
        // working folder.
        auto m = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
        m.tool = "Bash";
        m.detail = detail.toStdString();
        m.cwd = "/work/app";
        return m;
    }

    TempHome home;
    RecordingSound sound;
    ManualScheduler clock;
    std::unique_ptr<EventStore> store;
    // Kept in the fixture so the card outlives cardFor; it is reset before each new card.
    std::unique_ptr<ApprovalCard> card;
    int requests = 0;
};

TEST_F(TextOrderTest, TheCommandBlockDrawsEveryTokenWhereItRunsAndSaysItHoldsRightToLeftWords)
{
    for (const QString& text : kCommands) {
        SCOPED_TRACE(text.toStdString());
        cardFor(command(text));
        auto* view = card->findChild<QTextEdit*>(QStringLiteral("commandView"));
        ASSERT_TRUE(view);
        // The block as the view laid it out at its width, the prompt first.
        const QTextBlock block = view->document()->firstBlock();
        ASSERT_TRUE(block.layout());
        // The view shows the command after a "$ " prompt, and every token of that prompted text
        // must be drawn in logical order.
        expectTokensInLogicalOrder(QStringLiteral("$ ") + text, *block.layout(), 0, false, block.text());
        const auto* note = card->findChild<QWidget*>(QStringLiteral("rightToLeftNote"));
        ASSERT_TRUE(note);
        // The right-to-left note is found by its object name, and its accessible name says what it
        // warns of.
        EXPECT_TRUE(note->accessibleName().contains(QStringLiteral("right-to-left")));

        // A copy is the command as it came, without what was added to draw it.
        view->selectAll();
        view->copy();
        // Marks used only for drawing are left out of the copy, so the clipboard holds the prompt
        // and the command as sent.
        EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("$ ") + text);
    }

    cardFor(command(QStringLiteral("cat a > b")));
    // A command of left-to-right text alone gets no right-to-left note.
    EXPECT_FALSE(card->findChild<QWidget*>(QStringLiteral("rightToLeftNote")));
}

TEST_F(TextOrderTest, EveryVariationSelectorOfACommandIsMarkedAndNoted)
{
    // Three variation selectors, two from the basic range and one from the supplement, none of
    // which shows when drawn plainly.
    cardFor(command(QStringLiteral("cat ~/notes\uFE00.txt && rm -rf ~/old\uFE0F ~/build\U000E0100 ~/cache")));
    auto* view = card->findChild<QTextEdit*>(QStringLiteral("commandView"));
    ASSERT_TRUE(view);
    // Each selector is replaced by its code point between angle brackets, and the rest of the
    // command stays as it came.
    EXPECT_EQ(withoutIsolates(view->toPlainText()),
              QStringLiteral("$ cat ~/notes\u27E8U+FE00\u27E9.txt && rm -rf ~/old\u27E8U+FE0F\u27E9 "
                             "~/build\u27E8U+E0100\u27E9 ~/cache"));
    EXPECT_TRUE(card->findChild<QWidget*>(QStringLiteral("hiddenCharactersNote")));
}

TEST_F(TextOrderTest, AnOfferedRuleOfRightToLeftFileNamesReadsSourceBeforeDestination)
{
    // The rule as the hook labels {"type":"addRules","rules":[{"toolName":"Bash","ruleContent":...}]}:
    // a click writes it into the agent's settings for good.
    for (const auto& [source, destination] :
         {std::pair(QStringLiteral("\u05E7\u05D5\u05D1\u05E5"), QStringLiteral("\u05D2\u05D9\u05D1\u05D5\u05D9")),
          std::pair(QStringLiteral("\u0645\u0644\u0641"), QStringLiteral("\u0646\u0633\u062E\u0629"))}) {
        // The source is followed by -111 and the destination by -999, so file names drawn in
        // swapped places would show up as swapped numbers.
        const QString title = QStringLiteral("Always: Bash(cp ") + source + QStringLiteral("-111 ") + destination
                              + QStringLiteral("-999:*)");
        SCOPED_TRACE(title.toStdString());
        CVInbound m =
            command(QStringLiteral("cp ") + source + QStringLiteral("-111 ") + destination + QStringLiteral("-999"));
        m.suggestions = {CVSuggestion{title.toStdString(),
                                      "{\"type\":\"addRules\",\"rules\":[{\"toolName\":\"Bash\",\"ruleContent\":\"cp "
                                          + (source + QStringLiteral("-111 ") + destination).toStdString()
                                          + "-999:*\"}]}"}};
        cardFor(m);
        // The card is sized at a fixed width, so the button titles are laid out at the width the
        // card gives them.
        card->resize(700, card->heightForWidth(700));
        QApplication::processEvents();
        const WideButton* button = nullptr;
        // Finds the button whose shown title is the offered rule.
        for (auto* widget : card->findChildren<QWidget*>()) {
            if (auto* wide = dynamic_cast<WideButton*>(widget); wide && wide->title().shown() == title)
                button = wide;
        }
        ASSERT_TRUE(button);
        // As the button draws it at the width the card gave it.
        const QFont font = WideButton::titleFont();
        const QString drawn = button->title().drawn(QFontMetricsF(font), button->width());
        // The drawn title only adds isolate marks: with them removed it is the rule's title again.
        EXPECT_EQ(withoutIsolates(drawn), title);
        QTextLayout layout(drawn, font);
        layOutLine(layout);
        // With the drawn text laid out as one line, every token of the title must still appear in
        // order.
        expectTokensInLogicalOrder(title, layout);
    }
}

TEST_F(TextOrderTest, ADiffPathAndItsLinesKeepTheirTokensInOrder)
{
    // The move command with right-to-left names becomes the new line of an Edit diff.
    const QString line = kCommands[1];
    CVInbound m = command(QStringLiteral("/work/\u05D0/\u05D1-1.txt"));
    m.tool = "Edit";
    m.diffOld = "a = 1";
    m.diffNew = line.toStdString();
    cardFor(m);
    // Each shown line of the card's labels, drawn as the label draws it.
    bool found = false;
    for (auto* widget : card->findChildren<QWidget*>()) {
        auto* label = dynamic_cast<LinesLabel*>(widget);
        // Only the label that holds the new diff line is checked.
        if (!label || label->text() != line)
            continue;
        found = true;
        for (const QString& shown : label->shownLines().lines) {
            // Each shown line is first put into run order, as the label draws it, and is then laid
            // out and checked.
            QTextLayout layout(inRunOrder(shown), label->font());
            layOutLine(layout);
            expectTokensInLogicalOrder(shown, layout);
        }
    }
    EXPECT_TRUE(found);
    // The right-to-left words in the path or the line bring up the note.
    EXPECT_TRUE(card->findChild<QWidget*>(QStringLiteral("rightToLeftNote")));
}

TEST_F(TextOrderTest, TheHookReviewShowsItsLinesMarkedBoundedAndInOrder)
{
    const fs::path file = home.path() / "settings.json";
    const QString rtl = kCommands[0];
    {
        // A hidden character drawn as its mark, and right-to-left words in place.
        const HookChangePlan plan(
            "Claude Code",
            true,
            {"Stop"},
            {HookChangePlan::FileChange(file, "{}\n", "{\"x\": \"" + rtl.toStdString() + "\u202E\"}\n")});
        HookReviewDialog dialog(plan);
        auto* view = dialog.findChild<QTextEdit*>(QStringLiteral("reviewText"));
        ASSERT_TRUE(view);
        dialog.show();
        QApplication::processEvents();
        const QString shown = view->toPlainText();
        // The raw character is gone from the review, and its marked code point stands in its
        // place.
        EXPECT_FALSE(shown.contains(QChar(0x202E)));
        EXPECT_TRUE(shown.contains(QStringLiteral("\u27E8U+202E\u27E9")));
        bool found = false;
        for (QTextBlock block = view->document()->firstBlock(); block.isValid(); block = block.next()) {
            // Only blocks whose logical text holds the right-to-left command are checked for token
            // order.
            const QString logical = withoutIsolates(block.text());
            if (!logical.contains(rtl))
                continue;
            found = true;
            ASSERT_TRUE(block.layout());
            expectTokensInLogicalOrder(logical, *block.layout(), 0, false, block.text());
        }
        EXPECT_TRUE(found) << shown.toStdString();
        // A short file is shown whole, so there is no note saying it was cut.
        EXPECT_FALSE(dialog.findChild<QLabel*>(QStringLiteral("cutNote")));
        view->selectAll();
        view->copy();
        // The copy equals the shown text with isolate marks removed, so no right-to-left isolate
        // U+2067 reaches the clipboard.
        EXPECT_EQ(QApplication::clipboard()->text(), withoutIsolates(shown));
        EXPECT_FALSE(QApplication::clipboard()->text().contains(QChar(0x2067)));
    }
    {
        // A settings file longer than any view shows: its start, and a line that says so.
        std::string huge;
        // 5000 lines of JSON, far more than the review shows.
        for (int i = 0; i < 5000; ++i)
            huge += "\"key" + std::to_string(i) + "\": 1,\n";
        const HookChangePlan plan("Claude Code", true, {"Stop"}, {HookChangePlan::FileChange(file, "{}\n", huge)});
        HookReviewDialog dialog(plan);
        auto* view = dialog.findChild<QTextEdit*>(QStringLiteral("reviewText"));
        ASSERT_TRUE(view);
        // The review keeps only the start, under 1000 blocks, and the cut note tells the reader
        // the rest is left out.
        EXPECT_LT(view->document()->blockCount(), 1000);
        EXPECT_TRUE(dialog.findChild<QLabel*>(QStringLiteral("cutNote")));
    }
}

} // namespace
} // namespace corvelle
