// The reviewed write of agent connections: merging plans, the dialog's words, and "connect all"
// writing nothing before the user confirms.
#include "app/shell/HookConnectionReview.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/prefs/CVSettings.h"
#include "app/shell/HookReviewDialog.h"
#include "app/shell/WelcomeModel.h"
#include "core/agents/AgentHookInstaller.h"
#include "core/agents/Agents.h"
#include "support/AppTestSupport.h"
#include "support/ScriptedReview.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>

#include <cmath>
#include <fstream>

using namespace corvelle;
using namespace corvelle::testing;
namespace fs = std::filesystem;

namespace
{

using Change = HookChangePlan::FileChange;

// Collects every path under the folder whose file name contains ".corvelle-". Because of the
// error_code overload, a folder that cannot be opened yields the end iterator, and the list comes
// back empty.
std::vector<fs::path> backupsUnder(const fs::path& folder)
{
    std::vector<fs::path> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it) {
        if (it->path().filename().string().find(".corvelle-") != std::string::npos)
            found.push_back(it->path());
    }
    return found;
}

// Two plans touch the same shared file with the same before and after, and one each touches a file
// of its own.
TEST(HookConnectionReviewTest, MergesPlansOfSeveralAgents)
{
    TempHome home;
    const fs::path shared = home.path() / "shared.json";
    const fs::path claudeFile = home.path() / ".claude" / "settings.json";
    const fs::path geminiFile = home.path() / ".gemini" / "settings.json";
    const HookChangePlan claude("Claude Code",
                                true,
                                {"Stop", "Notification"},
                                {Change(claudeFile, std::nullopt, "{\"hooks\": 1}\n"), Change(shared, "a\n", "b\n")});
    const HookChangePlan gemini(
        "Gemini CLI", true, {"AfterAgent"}, {Change(shared, "a\n", "b\n"), Change(geminiFile, "{}\n", "{\"x\": 2}\n")});

    // The merge joins agent names with ", " and prefixes each event with its agent's name. It
    // keeps the file changes in first-seen order, with the identical shared change listed once:
    // three changes, not four.
    const auto merged = HookConnectionReview::merged({claude, gemini});
    ASSERT_TRUE(merged) << merged.error().message;
    const HookChangePlan& plan = merged.value();
    EXPECT_EQ(plan.agentName(), "Claude Code, Gemini CLI");
    EXPECT_TRUE(plan.connecting());
    EXPECT_EQ(plan.events(),
              (std::vector<std::string>{"Claude Code: Stop", "Claude Code: Notification", "Gemini CLI: AfterAgent"}));
    ASSERT_EQ(plan.changes().size(), 3u);
    EXPECT_EQ(plan.changes()[0].url, claudeFile);
    EXPECT_EQ(plan.changes()[1].url, shared);
    EXPECT_EQ(plan.changes()[2].url, geminiFile);
    const std::string text = plan.reviewText();
    // rfind with position 0 checks that the review text starts with this line.
    EXPECT_EQ(text.rfind("Configure Corvelle hooks for Claude Code, Gemini CLI.\n", 0), 0u) << text;
    EXPECT_NE(text.find("Events: Claude Code: Stop, Claude Code: Notification, Gemini CLI: AfterAgent"),
              std::string::npos);

    // One removing plan makes the whole review a removal.
    const HookChangePlan removing("Codex", false, {"Stop"}, {Change(home.path() / "c.json", "x\n", std::nullopt)});
    const auto mixed = HookConnectionReview::merged({claude, removing});
    ASSERT_TRUE(mixed);
    EXPECT_FALSE(mixed.value().connecting());
}

TEST(HookConnectionReviewTest, ConflictsEmptyListsAndAnswers)
{
    TempHome home;
    const fs::path file = home.path() / "config.json";
    std::ofstream(file) << "old\n";
    const HookChangePlan first("A", true, {}, {Change(file, "old\n", "new\n")});

    // One row of the table: the answer the scripted review gives, how many times the review must
    // be asked, the expected error text, the expected result, and the file content that must
    // remain afterwards.
    struct Case
    {
        const char* what;
        std::vector<HookChangePlan> plans;
        bool answer;
        int asked;
        std::optional<std::string> error;
        bool result;
        std::string content;
    };
    // The conflict message names the file. The two conflict cases must fail with it before the
    // review is ever shown.
    const std::string conflict = file.string() + " changed since the preview. Review a fresh plan before applying.";
    // Each row covers a different case. No plans: nothing is asked and the result is false. The
    // same file with a different after, or a different before: a conflict error. A decline: asked
    // once, file kept. An identical before and after: still asked, result true. The same plan
    // twice: merged into one change and written once.
    const std::vector<Case> cases{
        {"no plans", {}, true, 0, std::nullopt, false, "old\n"},
        {"different after",
         {first, HookChangePlan("B", true, {}, {Change(file, "old\n", "other\n")})},
         true,
         0,
         conflict,
         false,
         "old\n"},
        {"different before",
         {first, HookChangePlan("B", true, {}, {Change(file, std::nullopt, "new\n")})},
         true,
         0,
         conflict,
         false,
         "old\n"},
        {"cancelled", {first}, false, 1, std::nullopt, false, "old\n"},
        {"nothing to change",
         {HookChangePlan("A", true, {}, {Change(file, "old\n", "old\n")})},
         true,
         1,
         std::nullopt,
         true,
         "old\n"},
        {"confirmed", {first, first}, true, 1, std::nullopt, true, "new\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedReview review(c.answer);
        // apply() returns an error for conflicts. Otherwise its value is true when the change was
        // confirmed, and false when the review was declined or there was nothing to apply.
        const auto result = HookConnectionReview::apply(c.plans);
        EXPECT_EQ(review.asked, c.asked);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, *c.error);
        } else {
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_EQ(result.value(), c.result);
        }
        EXPECT_EQ(read(file), c.content);
        // Even with no change to make, the review is still shown and says so in its text.
        if (std::string(c.what) == "nothing to change") {
            EXPECT_NE(review.shown.find("No file changes are needed."), std::string::npos) << review.shown;
        }
    }
}

TEST(HookConnectionReviewTest, DialogWordsFollowTheReviewKind)
{
    TempHome home;
    for (const bool connecting : {true, false}) {
        SCOPED_TRACE(connecting);
        const HookChangePlan plan(
            "Claude Code", connecting, {"Stop"}, {Change(home.path() / "a.json", "<b>x</b>\n", "y\n")});
        HookReviewDialog dialog(plan);
        EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("message"))->text(),
                  connecting ? QStringLiteral("Review agent connection") : QStringLiteral("Review hook removal"));
        EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("applyButton"))->text(),
                  connecting ? QStringLiteral("Apply changes") : QStringLiteral("Remove hooks"));
        EXPECT_TRUE(dialog.findChild<QTextEdit*>(QStringLiteral("reviewText"))->isReadOnly());
        // Shown as plain text: file contents are never markup.
        EXPECT_EQ(dialog.findChild<QTextEdit*>(QStringLiteral("reviewText"))->toPlainText().toStdString(),
                  plan.reviewText());
        // The review text area has a fixed size of 620 by 300.
        EXPECT_EQ(dialog.findChild<QTextEdit*>(QStringLiteral("reviewText"))->size(), QSize(620, 300));
        // Drawn dark like the rest of Corvelle, not in the desktop's light default.
        EXPECT_LT(dialog.palette().color(QPalette::Window).lightness(), 60);
        EXPECT_GT(dialog.palette().color(QPalette::WindowText).lightness(), 200);

        // Return takes the harmless answer: it connects, but it never removes the hooks.
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Return);
        EXPECT_EQ(accepted.count(), connecting ? 1 : 0);
        EXPECT_EQ(rejected.count(), connecting ? 0 : 1);
    }
}

TEST(HookConnectionReviewTest, TheWindowNamesTheAgentAndTheFile)
{
    TempHome home;
    const fs::path settings = home.path() / ".claude" / "settings.json";
    const fs::path program = home.path() / ".corvelle" / "bin" / "corvelle-hook";
    struct Case
    {
        const char* name;
        HookChangePlan plan;
        QString title;
    };
    // With two changes, the title names the settings file and counts the other one, even though
    // the program is listed first. A path under home is shortened with "~", a path outside home is
    // shown in full, and a plan without changes says so. The invisible formatting character U+202E
    // is written as its code point between angle brackets.
    const Case cases[] = {
        {"the settings file and the program",
         HookChangePlan("Claude Code",
                        true,
                        {"Stop"},
                        {Change(program,
                                std::nullopt,
                                "\x7f"
                                "ELF",
                                true,
                                false),
                         Change(settings, "{}\n", "{\"a\": 1}\n")}),
         QStringLiteral("Claude Code \u2014 ~/.claude/settings.json and 1 more file \u2014 Corvelle")},
        {"one file outside home",
         HookChangePlan("Codex", false, {"Stop"}, {Change("/etc/codex/hooks.json", "{}\n", "{\"a\": 1}\n")}),
         QStringLiteral("Codex \u2014 /etc/codex/hooks.json \u2014 Corvelle")},
        {"nothing to change",
         HookChangePlan("Claude Code, Gemini CLI", true, {}, {}),
         QStringLiteral("Claude Code, Gemini CLI \u2014 no file changes \u2014 Corvelle")},
        {"a hidden character in a path is drawn as its mark",
         HookChangePlan("Kimi Code", true, {}, {Change(home.path() / "x\u202Ey.toml", "a\n", "b\n")}),
         QStringLiteral("Kimi Code \u2014 ~/x\u27E8U+202E\u27E9y.toml \u2014 Corvelle")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The static titleFor() and the window title of a built dialog must agree for every case.
        EXPECT_EQ(HookReviewDialog::titleFor(c.plan), c.title);
        HookReviewDialog dialog(c.plan);
        EXPECT_EQ(dialog.windowTitle(), c.title);
    }
}

TEST(HookConnectionReviewTest, TheReviewTextHasNoCaret)
{
    TempHome home;
    const HookChangePlan plan("Claude Code", true, {"Stop"}, {Change(home.path() / "a.json", "x\n", "y\n")});
    HookReviewDialog dialog(plan);
    auto* text = dialog.findChild<QTextEdit*>(QStringLiteral("reviewText"));
    ASSERT_TRUE(text);
    dialog.show();
    // The window must be exposed and the text area must hold the focus before the first grab;
    // otherwise both images would show the unfocused state.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.activateWindow();
    text->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return text->hasFocus(); }, 10000));
    QApplication::processEvents();
    // A caret is drawn only while the view has the focus: without one the text looks the same
    // with the focus and without it.
    const QImage focused = text->viewport()->grab().toImage();
    text->clearFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !text->hasFocus(); }, 10000));
    QApplication::processEvents();
    const QImage unfocused = text->viewport()->grab().toImage();
    // The two grabs must be identical pixel for pixel.
    EXPECT_EQ(focused, unfocused);
    // Still selectable, and copied as it reads.
    text->selectAll();
    EXPECT_TRUE(text->textCursor().hasSelection());
}

TEST(HookConnectionReviewTest, AWrappedLineKeepsItsMarkerAndIndent)
{
    TempHome home;
    // Two runs of 400 characters joined by a space give one added line that must wrap onto at
    // least three layout lines.
    const std::string longValue(400, 'v');
    const HookChangePlan plan("Claude Code",
                              true,
                              {"Stop"},
                              {Change(home.path() / "a.json",
                                      "{\n}\n",
                                      "{\n      \"command\" : \"" + longValue + " " + longValue + "\"\n}\n")});
    HookReviewDialog dialog(plan);
    auto* text = dialog.findChild<QTextEdit*>(QStringLiteral("reviewText"));
    ASSERT_TRUE(text);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::processEvents();

    QTextBlock added;
    // Finds the block for the added "command" line: the "+" marker followed by its indent. If more
    // than one block matched, the last would be kept.
    for (QTextBlock block = text->document()->firstBlock(); block.isValid(); block = block.next())
        if (block.text().startsWith(QStringLiteral("+       \"command\"")))
            added = block;
    ASSERT_TRUE(added.isValid()) << text->toPlainText().toStdString();
    const QTextLayout* layout = added.layout();
    ASSERT_GE(layout->lineCount(), 3);
    // Every continuation starts where the line's own text does, past its marker and indent.
    const qreal textStart = layout->lineAt(0).cursorToX(added.text().indexOf(QLatin1Char('"')));
    const qreal markerStart = layout->lineAt(0).cursorToX(0);
    EXPECT_GT(textStart - markerStart, 7 * QFontMetricsF(text->font()).horizontalAdvance(QLatin1Char(' ')));
    // Every continuation line must start within one pixel of the text start, not back at the
    // marker.
    for (int i = 1; i < layout->lineCount(); ++i)
        EXPECT_NEAR(layout->lineAt(i).x(), textStart, 1.0) << i;

    // And carries the added colour in its marker's place: the sign is drawn on every row.
    const QColor go = CVColor::go();
    const QImage picture = text->viewport()->grab().toImage();
    const qreal ratio = picture.devicePixelRatio();
    // The block's layout position minus the scroll offset converts layout coordinates into
    // viewport coordinates.
    const QPointF origin = layout->position() - QPointF(0, text->verticalScrollBar()->value());
    // Scans, in device pixels, the cell between the marker start and the text start across one
    // line's height. It looks for a pixel within 60 of the added colour on each of red, green and
    // blue, and skips coordinates outside the image.
    const auto signDrawn = [&](const QTextLine& line) {
        const QRectF cell(origin.x() + markerStart, origin.y() + line.y(), textStart - markerStart, line.height());
        for (int y = int(cell.top() * ratio); y < int(cell.bottom() * ratio); ++y)
            for (int x = int(cell.left() * ratio); x < int(cell.right() * ratio); ++x) {
                if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height())
                    continue;
                const QColor pixel = picture.pixelColor(x, y);
                if (std::abs(pixel.red() - go.red()) < 60 && std::abs(pixel.green() - go.green()) < 60
                    && std::abs(pixel.blue() - go.blue()) < 60)
                    return true;
            }
        return false;
    };
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        // Stops at the first line that extends past the bottom of the viewport, since a line that
        // is not wholly in view cannot be checked for its sign.
        if (origin.y() + line.y() + line.height() > text->viewport()->height())
            break;
        EXPECT_TRUE(signDrawn(line)) << "row " << i;
    }
}

// Scrolled by part of a line, or not a whole number of lines high, the review leaves blank a
// line its top or bottom edge would cut rather than show it sliced through its letters; every
// line wholly in view is drawn.
TEST(HookConnectionReviewTest, TheReviewTextShowsOnlyWholeLines)
{
    TempHome home;
    std::string after;
    // Eighty long lines make the text taller than the view, so the scroll bar has a range to test.
    for (int i = 0; i < 80; ++i)
        after += "  \"line " + std::to_string(i) + "\" : \"a value long enough to read\",\n";
    const HookChangePlan plan("Claude Code", true, {"Stop"}, {Change(home.path() / "a.json", "", after)});
    HookReviewDialog dialog(plan);
    auto* text = dialog.findChild<QTextEdit*>(QStringLiteral("reviewText"));
    ASSERT_TRUE(text);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QApplication::processEvents();
    QScrollBar* bar = text->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // The line spacing is rounded up, so the half-line and third-line offsets below fall inside a
    // line rather than on its edge.
    const int spacing = int(std::ceil(QFontMetricsF(text->font()).lineSpacing()));
    const int height = text->viewport()->height();
    // The offsets cover both ends of the range, a 3-pixel step, half a line, five and a third
    // lines, and half a line short of the end.
    for (const int value :
         {0, 3, spacing / 2, 5 * spacing + spacing / 3, bar->maximum() - spacing / 2, bar->maximum()}) {
        SCOPED_TRACE(value);
        bar->setValue(value);
        QApplication::processEvents();
        const QImage picture = text->viewport()->grab().toImage();
        const qreal ratio = picture.devicePixelRatio();
        // Whether the rows of the viewport from `top` to `bottom` hold more than one colour.
        const auto inked = [&](qreal top, qreal bottom) {
            const int from = std::max(0, int(std::ceil(top * ratio)));
            const int to = std::min(picture.height(), int(std::floor(bottom * ratio)));
            if (from >= to)
                return false;
            const QRgb first = picture.pixel(0, from);
            for (int y = from; y < to; ++y)
                for (int x = 0; x < picture.width(); ++x)
                    if (picture.pixel(x, y) != first)
                        return true;
            return false;
        };
        int cut = 0;
        int whole = 0;
        const QAbstractTextDocumentLayout* layout = text->document()->documentLayout();
        for (QTextBlock block = text->document()->firstBlock(); block.isValid(); block = block.next()) {
            // The block's top in viewport coordinates, after the current scroll offset.
            const qreal top = layout->blockBoundingRect(block).top() - bar->value();
            for (int i = 0; i < block.layout()->lineCount(); ++i) {
                const QRectF line = block.layout()->lineAt(i).rect().translated(0, top);
                // Lines wholly outside the view are ignored.
                if (line.bottom() <= 0 || line.top() >= height)
                    continue;
                // With half a pixel of tolerance, a line crossing either edge counts as cut and
                // must be blank. A whole line with visible text must show ink; lines whose text is
                // empty are not checked.
                if (line.top() < -0.5 || line.bottom() > height + 0.5) {
                    ++cut;
                    EXPECT_FALSE(inked(std::max<qreal>(0, line.top()), std::min<qreal>(height, line.bottom())))
                        << "a line cut by an edge at " << line.top() << " to " << line.bottom() << " is drawn";
                } else if (!block.text().trimmed().isEmpty()) {
                    ++whole;
                    EXPECT_TRUE(inked(line.top(), line.bottom())) << "a whole line at " << line.top() << " is blank";
                }
            }
        }
        // More than five whole lines must be drawn at every offset.
        EXPECT_GT(whole, 5);
        // At offset 0 and at the maximum, an edge can fall exactly between lines, so a cut line is
        // required only at the offsets in between.
        if (value != 0 && value != bar->maximum()) {
            EXPECT_GT(cut, 0) << "scrolled by part of a line, an edge runs through a line";
        }
    }
}

TEST(HookConnectionReviewTest, ConnectAllWritesOnlyAfterConfirmation)
{
    TempHome home;
    const fs::path claudeSettings = home.path() / ".claude" / "settings.json";
    fs::create_directories(claudeSettings.parent_path());
    // The Claude settings already hold the user's own content, and the Gemini folder exists but
    // has no settings file. The test asserts that these give two detected agents.
    std::ofstream(claudeSettings) << "{\"model\": \"opus\"}\n";
    fs::create_directories(home.path() / ".gemini");
    const fs::path hookSource = home.path() / "bundle" / "corvelle-hook";
    fs::create_directories(hookSource.parent_path());
    std::ofstream(hookSource) << "#!/bin/sh\nexit 0\n";

    const auto detected = Agents::detected();
    ASSERT_EQ(detected.size(), 2u);
    const fs::path installedHook = home.path() / ".corvelle" / "bin" / "corvelle-hook";

    {
        // On a decline, the single review names both agents. Nothing is written: no settings file,
        // no installed hook program and no backup.
        ScriptedReview review(false);
        const auto outcome = WelcomeModel::connectAll(detected, hookSource);
        EXPECT_EQ(review.asked, 1);
        EXPECT_EQ(review.shown.rfind("Configure Corvelle hooks for Claude Code, Gemini CLI.", 0), 0u) << review.shown;
        EXPECT_EQ(outcome.kind, WelcomeModel::ConnectOutcome::Kind::cancelled);
        EXPECT_EQ(read(claudeSettings), "{\"model\": \"opus\"}\n");
        EXPECT_FALSE(fs::exists(home.path() / ".gemini" / "settings.json"));
        EXPECT_FALSE(fs::exists(installedHook));
        EXPECT_TRUE(backupsUnder(home.path()).empty());
    }
    {
        // On confirmation, both agents are connected. The hook program is copied under
        // ~/.corvelle/bin, the Claude file keeps "opus" and gains the hook, and only one backup is
        // made, holding the original Claude content. The Gemini file did not exist before, so it
        // gets no backup.
        ScriptedReview review(true);
        const auto outcome = WelcomeModel::connectAll(detected, hookSource);
        EXPECT_EQ(review.asked, 1);
        ASSERT_EQ(outcome.kind, WelcomeModel::ConnectOutcome::Kind::written) << outcome.error->toStdString();
        EXPECT_EQ(outcome.connected, (std::set<std::string>{"claude", "gemini"}));
        EXPECT_TRUE(fs::exists(installedHook));
        EXPECT_NE(read(claudeSettings).find("corvelle-hook"), std::string::npos);
        EXPECT_NE(read(claudeSettings).find("opus"), std::string::npos);
        const auto backups = backupsUnder(home.path());
        ASSERT_EQ(backups.size(), 1u);
        EXPECT_EQ(read(backups[0]), "{\"model\": \"opus\"}\n");
    }
    {
        // Everything is connected: no plan, no dialog.
        ScriptedReview review(true);
        // On a third run nothing remains to connect, so no review is shown and the outcome is
        // reported as cancelled.
        const auto outcome = WelcomeModel::connectAll(detected, hookSource);
        EXPECT_EQ(review.asked, 0);
        EXPECT_EQ(outcome.kind, WelcomeModel::ConnectOutcome::Kind::cancelled);
    }
}

TEST(HookConnectionReviewTest, ConnectAllStopsAtAPlanThatCannotBeBuilt)
{
    TempHome home;
    fs::create_directories(home.path() / ".claude");
    std::ofstream(home.path() / ".claude" / "settings.json") << "{ not json";
    fs::create_directories(home.path() / ".gemini");
    ScriptedReview review(true);
    // The Claude file is invalid JSON, so connecting all fails before any review. The Gemini file
    // is not written either.
    const auto outcome = WelcomeModel::connectAll(Agents::detected(), std::nullopt);
    EXPECT_EQ(review.asked, 0);
    ASSERT_EQ(outcome.kind, WelcomeModel::ConnectOutcome::Kind::failed);
    EXPECT_TRUE(outcome.error->endsWith("is not a valid configuration. It has been left unchanged."))
        << outcome.error->toStdString();
    EXPECT_FALSE(fs::exists(home.path() / ".gemini" / "settings.json"));
}

TEST(HookConnectionReviewTest, ApplyOneStopsAtAPlanThatWasNotBuilt)
{
    TempHome home;
    const fs::path file = home.path() / "config.json";
    std::ofstream(file) << "old\n";
    {
        SCOPED_TRACE("not built");
        ScriptedReview review(true);
        // A plan that failed to build is returned as that error, and no review is shown.
        const auto result = HookConnectionReview::applyOne(Error{0, "cannot read the settings"});
        EXPECT_EQ(review.asked, 0);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, "cannot read the settings");
    }
    // A built plan is always reviewed once. The result is the answer given, and the file changes
    // only when the answer is yes.
    for (const bool answer : {false, true}) {
        SCOPED_TRACE(answer);
        ScriptedReview review(answer);
        const auto result =
            HookConnectionReview::applyOne(HookChangePlan("A", true, {}, {Change(file, "old\n", "new\n")}));
        EXPECT_EQ(review.asked, 1);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result.value(), answer);
        EXPECT_EQ(read(file), answer ? "new\n" : "old\n");
    }
}

} // namespace

TEST(HookConnectionReviewTest, EveryButtonHasTheSameRoomBesideItsTitle)
{
    // "Remove hooks" is longer than the platform's least button width; "Cancel" is shorter. Both
    // keep the same room on each side of their titles, at every text scale.
    for (const double scale : {1.0, 1.6}) {
        for (const bool connecting : {true, false}) {
            SCOPED_TRACE(
                QStringLiteral("text scale %1, %2").arg(scale).arg(connecting ? "connect" : "remove").toStdString());
            TempHome home;
            // Each iteration gets a fresh temp home, and the content scale is stored in it before
            // the dialog is built, so the dialog lays out at that scale.
            CVSettings::d().set(QStringLiteral("contentScale"), scale);
            const HookChangePlan plan(
                "Claude Code", connecting, {"Stop"}, {Change(home.path() / "a.json", "x\n", "y\n")});
            HookReviewDialog dialog(plan);
            dialog.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            QApplication::processEvents();
            std::vector<double> rooms;
            for (const char* name : {"cancelButton", "applyButton"}) {
                auto* button = dialog.findChild<QPushButton*>(QString::fromLatin1(name));
                ASSERT_TRUE(button);
                // The room on each side is half of what remains when the title's text advance is
                // taken from the button's width. Each side must be at least the scaled 12, and the
                // two buttons must agree within one pixel.
                const double title = QFontMetricsF(button->font()).horizontalAdvance(button->text());
                rooms.push_back((button->width() - title) / 2);
            }
            EXPECT_GE(rooms[0], CVFont::scaledSize(12)) << rooms[0];
            EXPECT_GE(rooms[1], CVFont::scaledSize(12)) << rooms[1];
            EXPECT_NEAR(rooms[0], rooms[1], 1.0);
        }
    }
}
