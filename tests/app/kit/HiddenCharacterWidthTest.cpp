// Every code point the application's fonts lay out at no width is one the views draw as a mark:
// walked once over the whole code space, assigned or not, against Qt's own layout.
#include "KitTestSupport.h"
#include "app/kit/CVFont.h"
#include "core/base/VisibleText.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

// "U+2065, U+FFF0-U+FFF8": the code points as ranges, the first `most` of them.
std::string ranges(const std::vector<char32_t>& points, std::size_t most = 40)
{
    std::ostringstream out;
    out << std::hex << std::uppercase;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < points.size() && shown < most; ++shown) {
        std::size_t end = i;
        while (end + 1 < points.size() && points[end + 1] == points[end] + 1)
            ++end;
        out << (shown ? ", " : "") << "U+" << std::uint32_t(points[i]);
        if (end > i)
            out << "-U+" << std::uint32_t(points[end]);
        i = end + 1;
    }
    return out.str();
}

// Drawn on the letter before them, never on their own: nonspacing and enclosing marks.
bool drawnOnALetter(char32_t cp)
{
    const auto category = QChar::category(cp);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing;
}

// How wide each of `points` is laid out in `font`, many in one line: "X", then each code point
// followed by "X", held left to right by an override, without kerning. A code point is as wide as
// the distance between the X glyphs around it, less one X. One layout for many code points keeps
// a walk of the whole code space to seconds.
std::vector<double> laidOutWidths(const std::vector<char32_t>& points, QFont font)
{
    font.setKerning(false);
    const double xAdvance = QFontMetricsF(font).horizontalAdvance(QLatin1Char('X'));
    QString text = QStringLiteral("\u202DX");
    for (const char32_t cp : points)
        text += QString::fromUcs4(&cp, 1) + QLatin1Char('X');
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    // Where some code point is drawn with an X of its own, they are measured one by one instead.
    const auto oneByOne = [&] {
        const QFontMetricsF metrics(font);
        std::vector<double> widths;
        for (const char32_t cp : points)
            widths.push_back(metrics.horizontalAdvance(QString::fromUcs4(&cp, 1)));
        return widths;
    };
    // The font and glyph the first X is drawn with: every X is.
    const QList<QGlyphRun> first = layout.glyphRuns(1, 1);
    if (first.isEmpty() || first.front().glyphIndexes().isEmpty())
        return oneByOne();
    const QRawFont primary = first.front().rawFont();
    const quint32 x = first.front().glyphIndexes().front();
    std::vector<double> xs;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        if (!(run.rawFont() == primary))
            continue;
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype g = 0; g < glyphs.size(); ++g) {
            if (glyphs[g] == x)
                xs.push_back(positions[g].x());
        }
    }
    std::sort(xs.begin(), xs.end());
    if (xs.size() != points.size() + 1)
        return oneByOne();
    std::vector<double> widths;
    for (std::size_t i = 0; i < points.size(); ++i)
        widths.push_back(xs[i + 1] - xs[i] - xAdvance);
    return widths;
}

// The code points of the whole code space, but the ones measured to no width that the views do
// not mark.
std::vector<char32_t> unmarkedAtNoWidth(const QFont& font)
{
    constexpr std::size_t kPerLayout = 256;
    std::vector<char32_t> unmarked;
    std::vector<char32_t> batch;
    const auto measure = [&] {
        const std::vector<double> widths = laidOutWidths(batch, font);
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (widths[i] < 0.01)
                unmarked.push_back(batch[i]);
        }
        batch.clear();
    };
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates are no characters: UTF-8 never carries them, they arrive as U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        if (cp == U'\t' || cp == U'\n' || isHiddenCharacter(cp) || drawnOnALetter(cp))
            continue;
        batch.push_back(cp);
        if (batch.size() == kPerLayout)
            measure();
    }
    measure();
    return unmarked;
}

TEST(HiddenCharacterWidthTest, TheMeasureFindsWhatIsDrawnAsNothing)
{
    useBuiltBundle();
    // Among letters, the characters layout draws as nothing, assigned or not, measure as nothing.
    const std::vector<char32_t> points = {U'a', 0x200B, U'W', 0x2065, 0x05D0, 0xE0001, 0xFEFF, 0x4E00, 0xE0FFF};
    const std::vector<double> widths = laidOutWidths(points, CVFont::mono(11.5, QFont::DemiBold));
    for (std::size_t i = 0; i < points.size(); ++i) {
        SCOPED_TRACE(std::to_string(points[i]));
        if (isHiddenCharacter(points[i])) {
            EXPECT_NEAR(widths[i], 0, 0.01);
        } else {
            EXPECT_GT(widths[i], 0.5);
        }
    }
}

TEST(HiddenCharacterWidthTest, EveryCodePointLaidOutAtNoWidthIsMarked)
{
    useBuiltBundle();
    // The command font; the interface font falls back to the same families for what it lacks.
    const std::vector<char32_t> unmarked = unmarkedAtNoWidth(CVFont::mono(11.5, QFont::DemiBold));
    EXPECT_TRUE(unmarked.empty()) << unmarked.size() << " drawn as nothing and not marked: " << ranges(unmarked);
}

} // namespace
