#pragma once

#include "app/kit/ShownText.h"

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <utility>
#include <vector>

class QTextEdit;

namespace corvelle
{

/// Text laid out in a width and held to a number of lines.
struct CutLines
{
    /// The lines as they are drawn, the last one ending in "…" when the text was cut.
    QStringList lines;
    /// True when some of the text did not fit.
    bool cut = false;
};

/// Lays `text` out as plain text in `width` pixels with `font`, breaking at word boundaries
/// (anywhere inside a word too long for a line) and at line breaks in the text, and keeps at
/// most `maxLines` lines (0: no limit). When more would be needed, the last kept line is cut at
/// its tail to whole grapheme clusters so that it and a trailing "…" fit the width.
CutLines cutToLines(const QString& text, const QFont& font, int width, int maxLines);

/// Where text may break that has a run too long for any line and no break opportunity in it
/// (one "word" of hundreds of letters): between each two grapheme clusters of every run of more
/// than `longest` clusters that holds no line break opportunity. Positions index `text`, in
/// order. A text block that lays such text out with a break allowed there (a zero-width space)
/// wraps it inside its width without breaking anywhere inside ordinary words.
std::vector<qsizetype> breaksInLongRuns(const QString& text, qsizetype longest);

/// A file's name laid out in `width` pixels with `font` in at most `maxLines` lines, broken only
/// where a reader expects it: before a dot, after a space, "-" or "_" ("archive" / ".tar.gz"),
/// never before the extension's dot: the extension never stands alone on a line ("diagram" /
/// ".png"). A short name of one word that does not fit a line is one line cut in its middle,
/// its extension whole ("dia…m.png"); any other name that cannot be broken so fills every line
/// but the last (broken inside a piece where need be, never so that its last line is the
/// extension alone) and is cut once with "…" in the middle of its last line, which keeps the
/// name's end and so its extension. The whole name belongs in a tooltip.
QStringList fileNameLines(const QString& name, const QFont& font, int width, int maxLines);

/// A label for agent text: always plain text, at most a number of lines, cut at the tail, each
/// line drawn left to right in run order (`inRunOrder`). Its height follows its width.
class LinesLabel : public QWidget
{
public:
    explicit LinesLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const
    {
        return m_text;
    }
    /// At most this many lines (0: no limit).
    void setMaxLines(int lines);
    void setColor(const QColor& color);
    /// How right-to-left runs are held in place (`inRunOrder`); tokens unless set.
    void setFlow(TextFlow flow);
    /// The lines drawn at the current width.
    CutLines shownLines() const;

    bool hasHeightForWidth() const override
    {
        return true;
    }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    /// The lines at `width`, laid out once per width, text, font and limit: a layout pass asks
    /// for the height many times over, and each layout of a long text is costly.
    const CutLines& linesAt(int width) const;
    void forgetLines();

    QString m_text;
    int m_maxLines = 0;
    QColor m_color;
    TextFlow m_flow = TextFlow::tokens;
    // The few widths a layout pass asks about (its hint, the width it gives), newest last.
    mutable std::vector<std::pair<int, CutLines>> m_laid;
};

/// A `LinesLabel` showing `text` in `font` and `colour`, at most `maxLines` lines.
LinesLabel* linesLabel(const QString& text, const QFont& font, const QColor& colour, int maxLines, QWidget* parent);

/// The part of `view`'s viewport that the lines in view wholly fill: a view that draws only there
/// never shows a line cut through its letters by its top or bottom edge. A line taller than the
/// view gives the whole viewport, so that it shows cut rather than not at all.
QRect wholeLinesRect(const QTextEdit& view);

} // namespace corvelle
