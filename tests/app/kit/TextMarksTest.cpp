// The marks of hidden characters stand apart from the text around them: found where they are,
// drawn in the warning colour on a tint on a painted line and in a text block alike.
#include "app/kit/TextMarks.h"

#include "KitTestSupport.h"
#include "app/kit/CVFont.h"
#include "app/kit/OutsideText.h"
#include "core/base/VisibleText.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

// How many pixels in columns [from, to) of `image` are tinted: red well above blue, as the
// warning colour is and the grey text and black ground are not.
int tintedPixels(const QImage& image, int from, int to)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = std::max(0, from); x < std::min(image.width(), to); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qRed(pixel) - qBlue(pixel) > 24)
                ++count;
        }
    }
    return count;
}

} // namespace

TEST(TextMarksTest, FindsTheMarksAVisibleTextWritesAndNothingElse)
{
    struct Case
    {
        const char* name;
        QString drawn;
        QList<MarkSpan> marks;
    };
    const Case cases[] = {
        {"none", QStringLiteral("ls -la"), {}},
        {"one", QStringLiteral("a\u27E8U+202E\u27E9b"), {{1, 8}}},
        {"six digits, then another", QStringLiteral("\u27E8U+10FFFF\u27E9\u27E8U+200B\u27E9"), {{0, 10}, {10, 8}}},
        {"inside an isolate", QStringLiteral("\u2067\u05D0\u27E8U+200F\u27E9\u2069"), {{2, 8}}},
        {"the count of marks left out", QStringLiteral("e\u27E812 more marks\u27E9"), {{1, 15}}},
        {"one mark left out", QStringLiteral("\u27E81 more mark\u27E9"), {{0, 13}}},
        {"brackets around words", QStringLiteral("\u27E8note\u27E9 \u27E8U+20\u27E9 \u27E8U+202e\u27E9"), {}},
        {"unclosed", QStringLiteral("\u27E8U+202E"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(markSpans(c.drawn), c.marks);
    }
}

TEST(TextMarksTest, APaintedLineDrawsItsMarksApartFromItsText)
{
    useBuiltBundle();
    const QFont font = CVFont::mono(12, QFont::Normal);
    const QFontMetricsF metrics(font);
    const OutsideLine line(QStringLiteral("echo \u202Eok"));
    const QString drawn = line.drawn(metrics, 1000);
    ASSERT_EQ(drawn, QStringLiteral("echo \u27E8U+202E\u27E9ok"));
    QImage image(400, 40, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(QColor(200, 200, 200));
        line.paint(painter, QRectF(0, 0, 400, 40), Qt::AlignLeft | Qt::AlignVCenter);
    }
    const int markStart = int(std::ceil(metrics.horizontalAdvance(QStringLiteral("echo "))));
    const int markEnd = int(std::floor(metrics.horizontalAdvance(QStringLiteral("echo \u27E8U+202E\u27E9"))));
    // The typed words are grey; the mark is in the warning colour on its tint, all across.
    EXPECT_EQ(tintedPixels(image, 0, markStart - 1), 0);
    EXPECT_EQ(tintedPixels(image, markEnd + 2, 400), 0);
    for (int x = markStart + 1; x < markEnd - 1; x += 4)
        EXPECT_GT(tintedPixels(image, x, x + 1), 0) << "column " << x;
}

TEST(TextMarksTest, ATextBlockGivesItsMarksTheirOwnFormat)
{
    QTextDocument document;
    QTextCharFormat typed;
    typed.setForeground(QColor(200, 200, 200));
    QTextCursor(&document).insertText(QStringLiteral("$ # \u27E8U+202E\u27E9; txt.exe\n\u27E8U+2066\u27E9rm"), typed);
    tintMarks(&document);
    const auto formatAt = [&](int position) {
        QTextCursor cursor(&document);
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    };
    for (const int mark : {4, 5, 11, 22, 25, 29}) {
        SCOPED_TRACE(mark);
        EXPECT_EQ(formatAt(mark).foreground().color(), markColour());
        EXPECT_EQ(formatAt(mark).background().color(), markTint());
    }
    for (const int text : {0, 2, 12, 14, 30, 31}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(formatAt(text).foreground().color(), QColor(200, 200, 200));
        EXPECT_EQ(formatAt(text).background().style(), Qt::NoBrush);
    }
    EXPECT_NE(markColour(), QColor(200, 200, 200));
}

TEST(TextMarksTest, AParagraphTintsAsManyMarksAsItMayChangeStyle)
{
    // Each tinted mark is a change of format, which a paragraph's layout pays for more than
    // linearly: past the bound the marks keep the text's format, and the next paragraph starts
    // its count again.
    const QString mark = QStringLiteral("\u27E8U+200B\u27E9");
    const QString many = mark.repeated(100);
    QTextDocument document;
    QTextCursor(&document).insertText(many + QLatin1Char('\n') + mark);
    tintMarks(&document);
    const auto tintedAt = [&](qsizetype position) {
        QTextCursor cursor(&document);
        cursor.setPosition(int(position) + 1);
        return cursor.charFormat().background().style() != Qt::NoBrush;
    };
    const qsizetype bound = qsizetype(kShownStyleChanges / 2);
    EXPECT_TRUE(tintedAt(0));
    EXPECT_TRUE(tintedAt((bound - 1) * mark.size()));
    EXPECT_FALSE(tintedAt(bound * mark.size()));
    EXPECT_FALSE(tintedAt(99 * mark.size()));
    EXPECT_TRUE(tintedAt(many.size() + 1));
}
