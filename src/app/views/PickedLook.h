#pragma once

#include <QColor>

class QPainter;
class QRectF;

namespace corvelle
{

/// How an answer row of a question draws itself picked or not: the question form's option rows
/// and the Codex card's rows (the one on its way) alike, in every style. A picked row is filled
/// with a tint of the question colour, edged in it, its key badge filled solid, and it carries a
/// check mark at its end; a row that is not picked is a faint grey one with a dim badge.
struct PickedLook
{
    QColor fill;
    QColor border;
    QColor badgeFill;
    QColor badgeText;
    /// The check mark's colour; invalid (none drawn) for a row that is not picked.
    QColor check;

    static PickedLook of(bool picked);

    /// The side of the square the check mark takes at the end of a row, at the text scale.
    static double checkSide();
    /// Draws the check mark, when this look has one, in `box` (`checkSide` square).
    void paintCheck(QPainter& painter, const QRectF& box) const;
};

} // namespace corvelle
