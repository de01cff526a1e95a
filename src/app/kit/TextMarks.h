#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QStringView>

class QTextCharFormat;
class QTextDocument;

namespace corvelle
{

/// Where a mark stands in drawn text: its first unit and its length.
struct MarkSpan
{
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const MarkSpan&) const = default;
};

/// The marks that stand for hidden characters in `drawn` (text as `shownText` gives it, in run
/// order or not): "⟨U+202E⟩" (four to six hexadecimal digits) and "⟨N more marks⟩", in order.
QList<MarkSpan> markSpans(QStringView drawn);

/// The colour a mark is drawn in, the warning colour, and the tint of the capsule behind it: a
/// mark never reads as text that was typed in the colour of the text around it.
QColor markColour();
QColor markTint();
/// `base` with the mark's colour and tint.
QTextCharFormat markFormat(const QTextCharFormat& base);

/// Gives the marks in `document` the mark's colour and tint, over whatever format they had: in
/// each paragraph as many as half the style changes a paragraph is drawn with
/// (`kShownStyleChanges`), the rest left in the text's format.
void tintMarks(QTextDocument* document);

} // namespace corvelle
