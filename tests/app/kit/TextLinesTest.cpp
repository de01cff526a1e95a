#include "app/kit/TextLines.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QTextBoundaryFinder>

#include <cmath>

using namespace corvelle;

namespace
{

QFont testFont()
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    return font;
}

TEST(CutToLinesTest, KeepsLinesUpToTheLimitAndMarksTheCut)
{
    const QFont font = testFont();
    const QString word =
        QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
    struct Case
    {
        const char* name;
        QString text;
        int width;
        int maxLines;
        QStringList lines;
        bool cut;
    };
    const Case cases[] = {
        {"fits on one line", QStringLiteral("short"), 200, 2, {QStringLiteral("short")}, false},
        {"line breaks in the text", QStringLiteral("a\nb\nc"), 200, 0, {"a", "b", "c"}, false},
        {"exactly the limit", QStringLiteral("a\nb"), 200, 2, {"a", "b"}, false},
        {"one line past the limit", QStringLiteral("a\nb\nc"), 200, 2, {"a", QStringLiteral("b\u2026")}, true},
        {"empty text", QString(), 200, 3, {}, false},
        {"no width", QStringLiteral("text"), 0, 3, {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = cutToLines(c.text, font, c.width, c.maxLines);
        EXPECT_EQ(result.lines, c.lines);
        EXPECT_EQ(result.cut, c.cut);
    }

    // A word longer than the width breaks inside itself, and every kept line fits.
    const QFontMetricsF metrics(font);
    const auto result = cutToLines(word, font, 80, 3);
    ASSERT_EQ(result.lines.size(), 3);
    EXPECT_TRUE(result.cut);
    EXPECT_TRUE(result.lines.back().endsWith(QStringLiteral("\u2026")));
    for (const auto& line : result.lines)
        EXPECT_LE(metrics.horizontalAdvance(line), 80.0) << line.toStdString();
    EXPECT_TRUE(word.startsWith(result.lines[0]));
}

TEST(CutToLinesTest, TheLastLineUsesTheWholeWidthBeforeItsCut)
{
    // Wrapped at words, the first line would end after "Kind of"; cut to one line, it runs on
    // to the width and ends in the middle of a word.
    const QFont font = testFont();
    const QString text = QStringLiteral("Kind of Blueberries Remastered and So What");
    const int width = static_cast<int>(QFontMetricsF(font).horizontalAdvance(QStringLiteral("Kind of Bluebe")));
    const auto wrapped = cutToLines(text, font, width, 0);
    const auto cut = cutToLines(text, font, width, 1);
    ASSERT_EQ(cut.lines.size(), 1);
    const QString kept = cut.lines[0].chopped(1);
    EXPECT_TRUE(text.startsWith(kept));
    EXPECT_GT(kept.size(), wrapped.lines[0].size()) << kept.toStdString();
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance(cut.lines[0]), width);
}

TEST(CutToLinesTest, TheCutNeverSplitsAGraphemeCluster)
{
    // "e" with a combining acute accent and a family emoji: each one cluster of several code units.
    const QString cluster = QStringLiteral("e\u0301\U0001F468\u200D\U0001F469\u200D\U0001F467 ");
    QString text;
    for (int i = 0; i < 60; ++i)
        text += cluster;
    for (int width : {60, 73, 91, 120}) {
        SCOPED_TRACE(width);
        const auto result = cutToLines(text, testFont(), width, 1);
        ASSERT_EQ(result.lines.size(), 1);
        ASSERT_TRUE(result.cut);
        const QString kept = result.lines[0].chopped(1);
        ASSERT_TRUE(text.startsWith(kept));
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
        finder.setPosition(kept.size());
        EXPECT_TRUE(finder.isAtBoundary()) << kept.size();
    }
}

TEST(LinesLabelTest, ShowsMarkupLiterallyAndGrowsAsItNarrows)
{
    LinesLabel label;
    label.setFont(testFont());
    label.setText(QStringLiteral("<img src=/etc/passwd> <b>x</b> and more words to wrap around"));
    label.resize(1000, 20);
    ASSERT_EQ(label.shownLines().lines.size(), 1);
    EXPECT_EQ(label.shownLines().lines[0], label.text());

    const int wide = label.heightForWidth(1000);
    const int narrow = label.heightForWidth(60);
    EXPECT_GT(narrow, wide);
    label.setMaxLines(2);
    EXPECT_EQ(label.heightForWidth(60), label.heightForWidth(1000) * 2);
}

} // namespace

TEST(FileNameLinesTest, BreaksOnlyAtDotsAndWordEndsOrElidesInTheMiddle)
{
    const QFont font = testFont();
    const QFontMetricsF metrics(font);
    const auto widthOf = [&](const char* text) { return int(std::ceil(metrics.horizontalAdvance(text))); };
    struct Case
    {
        const char* name;
        QString file;
        int width;
        int maxLines;
        QStringList lines;
    };
    const Case cases[] = {
        {"fits on one line", "diagram.png", widthOf("diagram.png"), 2, {"diagram.png"}},
        {"breaks before the extension", "diagram.png", widthOf("diagram.pn"), 2, {"diagram", ".png"}},
        {"keeps the dots that fit together", "archive.tar.gz", widthOf("archive.tar"), 2, {"archive.tar", ".gz"}},
        {"breaks after a dash", "very-long-name", widthOf("very-long-"), 2, {"very-long-", "name"}},
        {"breaks after a space", "my picture", widthOf("my picture") - 1, 2, {"my", "picture"}},
        {"empty", QString(), 100, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileNameLines(c.file, font, c.width, c.maxLines), c.lines);
    }

    // A piece wider than a line, or more lines than allowed: cut in its middle, keeping the
    // name's start, with the extension on a line of its own where there is a second line.
    struct Elided
    {
        const char* name;
        QString file;
        int width;
        int maxLines;
        QString start;
        QString end;
        QString extensionLine;
    };
    const Elided elided[] = {
        {"a piece wider than the line",
         "screenshot_20261216_002412.png",
         widthOf("screenshot_2026"),
         2,
         "s",
         "2",
         ".png"},
        {"too many lines for one", "a.b.c.d.e.f", widthOf("a.b.c"), 1, "a", "f", QString()},
    };
    for (const auto& c : elided) {
        SCOPED_TRACE(c.name);
        const QStringList lines = fileNameLines(c.file, font, c.width, c.maxLines);
        ASSERT_EQ(lines.size(), c.extensionLine.isEmpty() ? 1 : 2);
        EXPECT_TRUE(lines[0].contains(QStringLiteral("\u2026"))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].startsWith(c.start));
        EXPECT_TRUE(lines[0].endsWith(c.end));
        EXPECT_LE(metrics.horizontalAdvance(lines[0]), c.width);
        if (!c.extensionLine.isEmpty()) {
            EXPECT_EQ(lines[1], c.extensionLine);
        }
    }
}
