// Every code point the application's fonts lay out at no width is one the views draw as a mark:
// walked once over the whole code space, assigned or not, against Qt's own layout.
#include "KitTestSupport.h"
#include "app/kit/CVFont.h"
#include "core/base/VisibleText.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>

#include <sstream>
#include <string>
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

// Drawn on the letter before them, never on their own: marks, the joiner and the variation
// selectors, which the views keep inside a cluster and mark where they stand alone.
bool drawnOnALetter(char32_t cp)
{
    const auto category = QChar::category(cp);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || cp == 0x200D;
}

TEST(HiddenCharacterWidthTest, EveryCodePointLaidOutAtNoWidthIsMarked)
{
    useBuiltBundle();
    for (const QFont& font : {CVFont::mono(11.5, QFont::DemiBold), CVFont::ui(11, QFont::Normal)}) {
        SCOPED_TRACE(font.family().toStdString());
        const QFontMetricsF metrics(font);
        std::vector<char32_t> unmarked;
        for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
            // Surrogates are no characters: UTF-8 never carries them, they arrive as U+FFFD.
            if (cp >= 0xD800 && cp <= 0xDFFF)
                cp = 0xE000;
            if (cp == U'\t' || cp == U'\n' || isHiddenCharacter(cp) || drawnOnALetter(cp))
                continue;
            if (metrics.horizontalAdvance(QString::fromUcs4(&cp, 1)) <= 0)
                unmarked.push_back(cp);
        }
        EXPECT_TRUE(unmarked.empty()) << unmarked.size() << " drawn as nothing and not marked: " << ranges(unmarked);
    }
}

} // namespace
