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
    // "e" with a combining acute accent and a flag: each one cluster of several code units. (A
    // family emoji's joiners are drawn as marks, which are never split either.)
    const QString cluster = QStringLiteral("e\u0301\U0001F1EB\U0001F1F7 ");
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

TEST(FileNameLinesTest, BreaksOnlyAtDotsAndWordEndsNeverBeforeTheExtensionOrElidesInTheMiddle)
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
        {"too narrow to cut, the extension keeps a letter of the name",
         "diagram.png",
         widthOf("diagram."),
         2,
         {"diagra", "m.png"}},
        {"breaks at a dot before the extension's", "archive.tar.gz", widthOf("archive.tar"), 2, {"archive", ".tar.gz"}},
        {"breaks at the last break before the extension",
         "release-notes.md",
         widthOf("release-notes"),
         2,
         {"release-", "notes.md"}},
        {"breaks after a dash", "very-long-name", widthOf("very-long-"), 2, {"very-long-", "name"}},
        {"breaks after a space", "my picture", widthOf("my picture") - 1, 2, {"my", "picture"}},
        {"empty", QString(), 100, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fileNameLines(c.file, font, c.width, c.maxLines), c.lines);
    }

    // A piece wider than a line, or more lines than allowed: the lines before the last are filled
    // uncut (broken at a dash, dot or underscore where one falls in the line), and only the last is
    // cut, once, in its middle, keeping the name's end with its whole extension.
    struct Elided
    {
        const char* name;
        QString file;
        int width;
        int maxLines;
        QStringList uncut;
        QString lastStart;
        QString lastEnd;
    };
    const Elided elided[] = {
        {"a piece wider than the line",
         "screenshot_20261216_002412.png",
         widthOf("screenshot_2026"),
         2,
         {"screenshot_"},
         "2",
         "2.png"},
        {"no break in the first line",
         "IMG0000000001234567890.jpeg",
         widthOf("IMG00000000"),
         2,
         {"IMG00000000"},
         "0",
         ".jpeg"},
        {"more pieces than lines",
         "quarterly-report-final-final-v2.pdf",
         widthOf("quarterly-report"),
         2,
         {"quarterly-"},
         "r",
         "2.pdf"},
        {"too many lines for one", "a.b.c.d.e.f", widthOf("a.b.c"), 1, {}, "a", "f"},
    };
    for (const auto& c : elided) {
        SCOPED_TRACE(c.name);
        const QStringList lines = fileNameLines(c.file, font, c.width, c.maxLines);
        ASSERT_EQ(lines.size(), c.maxLines);
        EXPECT_EQ(lines.mid(0, lines.size() - 1), c.uncut);
        const QString& last = lines.back();
        EXPECT_EQ(last.count(QStringLiteral("\u2026")), 1) << last.toStdString();
        EXPECT_TRUE(last.startsWith(c.lastStart)) << last.toStdString();
        EXPECT_TRUE(last.endsWith(c.lastEnd)) << last.toStdString();
        for (const QString& line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), c.width) << line.toStdString();
            // No line starts with the extension's dot: it stays with some of the name.
            EXPECT_FALSE(line.startsWith(c.file.mid(c.file.lastIndexOf(QLatin1Char('.'))))) << line.toStdString();
        }
        // Nothing is shown twice and nothing out of order: the lines are the name with one gap.
        const QString joined = lines.join(QString());
        const qsizetype gap = joined.indexOf(QStringLiteral("\u2026"));
        EXPECT_TRUE(c.file.startsWith(joined.left(gap)));
        EXPECT_TRUE(c.file.endsWith(joined.mid(gap + 1)));
    }

    // A short name of one word never breaks inside it, nor before its extension: one line, cut
    // in its middle, its extension whole, where that leaves room for some of its stem.
    for (const char* narrower : {"diagram.pn"}) {
        SCOPED_TRACE(narrower);
        const QStringList lines = fileNameLines(QStringLiteral("diagram.png"), font, widthOf(narrower), 2);
        ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(lines[0].startsWith(QLatin1Char('d'))) << lines[0].toStdString();
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral(".png"))) << lines[0].toStdString();
        EXPECT_EQ(lines[0].count(QStringLiteral("\u2026")), 1) << lines[0].toStdString();
        EXPECT_LE(metrics.horizontalAdvance(lines[0]), widthOf(narrower));
    }
}
