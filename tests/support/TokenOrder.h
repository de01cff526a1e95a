#pragma once

#include <gtest/gtest.h>

#include <QGlyphRun>
#include <QString>
#include <QTextLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace corvelle::testing
{

/// A letter of a right-to-left script, an Arabic digit, or a mark (on such a letter).
inline bool rightToLeftPart(char32_t cp)
{
    const auto direction = QChar::direction(cp);
    return direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN
           || direction == QChar::DirNSM;
}

/// The tokens of `text` as a program reads them, in logical order, as [start, end) in UTF-16
/// units: a right-to-left word, a word of other letters and digits, or one other visible
/// character. White space separates them; with `phrases`, the spaces between two right-to-left
/// words do not (prose keeps such a phrase in its own order).
inline std::vector<std::pair<qsizetype, qsizetype>> logicalTokens(const QString& text, bool phrases = false)
{
    std::vector<std::pair<qsizetype, qsizetype>> out;
    const auto kind = [&](qsizetype at) {
        const char32_t cp = text[at].unicode();
        if (QChar::isSpace(cp))
            return 0;
        if (rightToLeftPart(cp) || text[at].isSurrogate())
            return 1;
        if (QChar::isLetterOrNumber(cp))
            return 2;
        return 3;
    };
    for (qsizetype at = 0; at < text.size();) {
        const int k = kind(at);
        qsizetype end = at + 1;
        if (k == 1 || k == 2) {
            for (;;) {
                while (end < text.size() && kind(end) == k)
                    ++end;
                qsizetype next = end;
                while (phrases && k == 1 && next < text.size() && kind(next) == 0 && text[next] != QLatin1Char('\n'))
                    ++next;
                if (next == end || next >= text.size() || kind(next) != 1)
                    break;
                end = next;
            }
        }
        if (k != 0)
            out.emplace_back(at, end);
        at = end;
    }
    return out;
}

/// Checks where `layout` (laid out, its text `logical` from `offset` on with right-to-left
/// isolates added) draws each token of `logical`: the tokens stand left to right in their logical
/// order, line after line, and none but right-to-left words is drawn right to left (a mirrored
/// "<" or ">" would be). With `phrases`, a right-to-left phrase counts as one token. `drawn` is
/// the laid-out text when the layout does not hold it (a document's block).
inline void expectTokensInLogicalOrder(
    const QString& logical, const QTextLayout& layout, qsizetype offset = 0, bool phrases = false, QString drawn = {})
{
    // A document's block lays out the block's text without holding it.
    if (drawn.isEmpty())
        drawn = layout.text();
    // Position in `drawn` of each unit of `logical`.
    std::vector<int> at;
    for (qsizetype i = offset; i < drawn.size(); ++i) {
        if (drawn[i] != QChar(0x2067) && drawn[i] != QChar(0x2069))
            at.push_back(int(i));
    }
    ASSERT_GE(qsizetype(at.size()), logical.size());
    for (qsizetype i = 0; i < logical.size(); ++i)
        ASSERT_EQ(drawn[at[std::size_t(i)]], logical[i]) << "the drawn text adds only isolates, at " << i;

    std::pair<int, double> previousEnd(-1, 0);
    QString previous;
    for (const auto& [start, end] : logicalTokens(logical, phrases)) {
        const QString token = logical.mid(start, end - start);
        SCOPED_TRACE(token.toStdString());
        const bool rtl = rightToLeftPart(token[0].unicode()) || token[0].isSurrogate();
        std::pair<int, double> first(1 << 30, 0);
        std::pair<int, double> last(-1, 0);
        for (qsizetype i = start; i < end; ++i) {
            const int position = at[std::size_t(i)];
            const int line = layout.lineForTextPosition(position).lineNumber();
            for (const QGlyphRun& run : layout.glyphRuns(position, 1)) {
                if (!rtl) {
                    EXPECT_FALSE(run.isRightToLeft()) << "drawn right to left";
                }
                for (const QPointF& p : run.positions()) {
                    first = std::min(first, std::pair<int, double>(line, p.x()));
                    last = std::max(last, std::pair<int, double>(line, p.x()));
                }
            }
        }
        ASSERT_GE(last.first, 0) << "no glyph drawn";
        EXPECT_GT(first, previousEnd) << "drawn before \"" << previous.toStdString() << "\" (line " << first.first
                                      << ", x " << first.second << ")";
        previousEnd = last;
        previous = token;
    }
}

/// `text` laid out on one line, left to right, in `font`: as QPainter::drawText lays out a line.
inline void layOutLine(QTextLayout& layout)
{
    QTextOption option;
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
}

} // namespace corvelle::testing
