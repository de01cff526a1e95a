#pragma once

#include "app/kit/ShownText.h"

#include <QList>
#include <QString>
#include <Qt>

class QFontMetricsF;
class QLabel;
class QPainter;
class QRectF;

namespace corvelle
{

/// The one road by which a view draws a line of text that came from outside: an agent's text, a
/// repository's branch, a file's or a host's name, a player's or a calendar's title. In this
/// order: every hidden character becomes its visible mark (`shownText`); the right-to-left runs
/// are isolated so that the tokens stay in the order they are read (`inRunOrder`); the line is
/// laid out left to right whatever the desktop's direction; and a line too wide is cut between
/// whole characters and whole marks, never inside a mark, with "…" where it was cut. Only the
/// first line of a text with line breaks is drawn, cut. Lines another kit function already cut
/// (`cutToLines`, `fileNameLines`) are drawn through it too: marking a marked text changes nothing.
class OutsideLine
{
public:
    explicit OutsideLine(const QString& text = {}, TextFlow flow = TextFlow::tokens);

    /// The text as a reader sees it, marks in, without what was added to draw it: for
    /// accessible names and for tests.
    const QString& shown() const
    {
        return m_shown;
    }
    bool isEmpty() const
    {
        return m_shown.isEmpty();
    }
    /// The width the whole line takes drawn with `metrics`.
    double advance(const QFontMetricsF& metrics) const;
    /// The line as handed to Qt to draw in `width` pixels: whole, or cut at `mode` (right or
    /// middle) with "…" and its marks intact.
    QString drawn(const QFontMetricsF& metrics, double width, Qt::TextElideMode mode = Qt::ElideRight) const;
    /// `drawn` without the isolates: what the reader sees, in logical order.
    QString seen(const QFontMetricsF& metrics, double width, Qt::TextElideMode mode = Qt::ElideRight) const;
    /// Draws the line in `box` with the painter's font and pen, aligned by `alignment`, cut at
    /// `mode` to the box's width.
    void
    paint(QPainter& painter, const QRectF& box, Qt::Alignment alignment, Qt::TextElideMode mode = Qt::ElideRight) const;

private:
    // Where whole characters and whole marks end in `m_shown`, so that a cut never splits one.
    QList<qsizetype> m_ends;
    QString m_shown;
    bool m_cut = false;
    TextFlow m_flow;
};

/// Where a cut of `shown` (text as `shownText` gives it) may fall: the ends of its grapheme
/// clusters and of its marks, each mark whole, in order.
QList<qsizetype> shownPieceEnds(const QString& shown);

/// Shows `text` from outside in `label` as plain text: its shown part, marked, in run order
/// (`inRunOrder` with `flow`), ending in "…" when the rest was left out. The label's own road for
/// outside text: a label given outside text any other way shows hidden characters as nothing.
void setOutsideText(QLabel* label, const QString& text, TextFlow flow = TextFlow::tokens);

/// `text` from outside as a text view that shows many lines is filled with (`setPlainText`): its
/// shown part (`shownText`), marked, each line in run order. The view reads left to right
/// (`RunOrderTextView`, or a text option set so) and says itself when the text was cut.
QString outsideBlock(const QString& text, TextFlow flow = TextFlow::tokens);

/// Draws `text` from outside as one line in `box` (see `OutsideLine`).
void paintOutsideLine(QPainter& painter,
                      const QRectF& box,
                      Qt::Alignment alignment,
                      const QString& text,
                      Qt::TextElideMode mode = Qt::ElideRight,
                      TextFlow flow = TextFlow::tokens);

} // namespace corvelle
