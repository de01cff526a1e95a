/*
 * Finds the marks that stand in for hidden characters in drawn text and colours them. markAt
 * recognises one mark at a position: the opening bracket, "U+", four to six uppercase hexadecimal
 * digits and the closing bracket, or one to six digits followed by " more mark" or " more marks"
 * and the closing bracket. markSpans scans for every opening bracket and collects the spans, and
 * tintMarks applies the amber colour and tint to them in a document within one edit block.
 * markFormat gives the same colouring to a caller building its own formats.
 */
#include "app/kit/TextMarks.h"

#include "app/kit/CVColor.h"
#include "core/base/VisibleText.h"

#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace corvelle
{
namespace
{

constexpr char16_t kMarkOpen = 0x27E8;
constexpr char16_t kMarkClose = 0x27E9;

bool isUpperHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
}

// The length of the mark that starts at `at` (with its "⟨"), or 0 when none does.
qsizetype markAt(QStringView text, qsizetype at)
{
    if (text[at] != QChar(kMarkOpen))
        return 0;
    const QStringView rest = text.mid(at + 1);
    if (rest.startsWith(u"U+")) {
        qsizetype digits = 0;
        // Counting up to seven lets a run of seven or more digits fail the four-to-six check below
        // instead of matching its first six; "⟨U+202E⟩" gives four digits and a length of 1 + 2 +
        // 4 + 1 = 8.
        while (digits < 7 && 2 + digits < rest.size() && isUpperHex(rest[2 + digits]))
            ++digits;
        if (digits >= 4 && digits <= 6 && 2 + digits < rest.size() && rest[2 + digits] == QChar(kMarkClose))
            return 1 + 2 + digits + 1;
        return 0;
    }
    qsizetype digits = 0;
    // A seventh digit is never counted, so it fails the word match. "⟨12 more marks⟩" gives two
    // digits and 1 + 2 + 12 = 15.
    while (digits < 6 && digits < rest.size() && rest[digits].isDigit())
        ++digits;
    if (digits == 0)
        return 0;
    // For a plural mark the singular words fail at "s", so only the second form matches it.
    for (const QStringView words : {QStringView(u" more mark\u27E9"), QStringView(u" more marks\u27E9")}) {
        if (rest.mid(digits).startsWith(words))
            return 1 + digits + words.size();
    }
    return 0;
}

} // namespace

QList<MarkSpan> markSpans(QStringView drawn)
{
    QList<MarkSpan> spans;
    for (qsizetype at = drawn.indexOf(QChar(kMarkOpen)); at >= 0; at = drawn.indexOf(QChar(kMarkOpen), at)) {
        const qsizetype length = markAt(drawn, at);
        if (length > 0)
            spans.append({at, length});
        // A matched mark is skipped whole, so no mark is found inside another; a lone bracket
        // moves on by one unit.
        at += length > 0 ? length : 1;
    }
    return spans;
}

QColor markColour()
{
    return CVColor::amber();
}

QColor markTint()
{
    return CVColor::withAlpha(CVColor::amber(), 0.2);
}

QTextCharFormat markFormat(const QTextCharFormat& base)
{
    QTextCharFormat format = base;
    format.setForeground(markColour());
    format.setBackground(markTint());
    return format;
}

void tintMarks(QTextDocument* document)
{
    // Paragraph breaks come out as single '\n' characters, so offsets in this text line up with
    // cursor positions.
    const QString text = document->toPlainText();
    const QList<MarkSpan> marks = markSpans(text);
    if (marks.isEmpty())
        return;
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    QTextCharFormat tint;
    tint.setForeground(markColour());
    tint.setBackground(markTint());
    // Laying out a paragraph costs far more than linearly in its formats: a paragraph tints its
    // first marks, as many as it may change style, and draws the rest in the text's colour.
    qsizetype paragraphEnd = text.indexOf(QLatin1Char('\n'));
    std::size_t tinted = 0;
    for (const MarkSpan& mark : marks) {
        // Moves past every paragraph end before the mark and restarts the count for its paragraph;
        // in the last paragraph the end is -1 and the count runs on.
        while (paragraphEnd >= 0 && paragraphEnd < mark.start) {
            paragraphEnd = text.indexOf(QLatin1Char('\n'), paragraphEnd + 1);
            tinted = 0;
        }
        // Each tinted mark opens and closes a run of its own format, so half the allowed style
        // changes bound the marks tinted per paragraph.
        if (tinted++ >= kShownStyleChanges / 2)
            continue;
        cursor.setPosition(int(mark.start));
        cursor.setPosition(int(mark.start + mark.length), QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(tint);
    }
    cursor.endEditBlock();
}

} // namespace corvelle
