#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

#include <array>
#include <functional>
#include <vector>

class QAbstractScrollArea;
class QPoint;
class QRect;
class QWidget;

namespace corvelle
{

/// Shows that a scroll area without scroll bars holds more than it shows: what continues past
/// its bottom (or, once scrolled, past its top) fades into the colour under the area over the
/// last few points, so a cut row reads as "there is more" and never runs hard into what follows
/// the area. An area that scrolls sideways fades at its right and left edges instead. A list
/// also says in words how much it holds past its bottom edge ("6 more sessions"), or past its
/// right and left edges when it scrolls sideways ("3 more files").
///
/// The fade is painted by a child widget laid over the viewport, never by an effect on the
/// viewport: a graphics effect on a scrolled viewport leaves stale copies of rows behind. A
/// click on the solid band under the words reaches nothing: what it covers cannot be seen.
class ScrollCue final : public QObject
{
public:
    /// Fades `area`'s viewport at the edges its content continues past into `under`, the colour
    /// drawn beneath the area; owned by `area`.
    static void attach(QAbstractScrollArea* area, const QColor& under = Qt::black);
    /// Whether `area` has a cue and it shows now that the content continues below (or above).
    static bool showsBelow(const QAbstractScrollArea* area);
    static bool showsAbove(const QAbstractScrollArea* area);
    static bool showsRight(const QAbstractScrollArea* area);
    static bool showsLeft(const QAbstractScrollArea* area);

    /// Words the cue writes over the bottom fade while the content continues below, read each
    /// time it draws ("6 more sessions"); an empty text writes none.
    static void setWords(QAbstractScrollArea* area, std::function<QString()> below);
    /// The words the cue writes now; empty when it writes none.
    static QString wordsBelow(const QAbstractScrollArea* area);
    /// Words written over the top fade while the content continues above: where the cut falls
    /// on blank space between blocks, the fade alone dims nothing and shows nothing.
    static void setWordsAbove(QAbstractScrollArea* area, std::function<QString()> above);
    static QString wordsAbove(const QAbstractScrollArea* area);
    /// Words written at the right edge of an area that scrolls sideways while the content
    /// continues past it ("3 more files"), and at the left edge once it is scrolled. They sit on
    /// a solid band that hides every marked item the edge would cut, so no item shows cut in two:
    /// `itemsRight` and `itemsLeft` count the items the bands hide, wholly or in part.
    static void setWordsRight(QAbstractScrollArea* area, std::function<QString()> right);
    static void setWordsLeft(QAbstractScrollArea* area, std::function<QString()> left);
    static QString wordsRight(const QAbstractScrollArea* area);
    static QString wordsLeft(const QAbstractScrollArea* area);
    static int itemsRight(const QAbstractScrollArea* area);
    static int itemsLeft(const QAbstractScrollArea* area);
    /// The column of `area`'s viewport where the right band begins while it writes words there,
    /// else the viewport's width; and the first column past the left band, else 0.
    static int shownRight(const QAbstractScrollArea* area);
    static int shownLeft(const QAbstractScrollArea* area);
    /// A widget of the owner's laid over the top of `area`'s viewport while it has a height (a
    /// title kept in view over the items that belong to it): the band of words above lies under
    /// it, and what it covers counts as gone above. The cue keeps it over its own drawing. The
    /// owner shows none by giving it no height (the cue follows its geometry, not its showing).
    static void setCover(QAbstractScrollArea* area, QWidget* cover);
    /// The colour drawn beneath the area changed (a field lit while files hover over it).
    static void setUnder(QAbstractScrollArea* area, const QColor& under);
    /// The widget that draws the cue over `area`'s viewport; null without a cue.
    static QWidget* overlay(const QAbstractScrollArea* area);
    /// The widget that takes the clicks on the band under the cue's words at `point` (in `area`'s
    /// coordinates), so none reaches what the band hides; null where no words are written.
    static QWidget* guardAt(const QAbstractScrollArea* area, const QPoint& point);

    /// Marks `widget` as one item of a list inside a scroll area (a row, an option), counted by
    /// `itemsBelow`.
    static void markItem(QWidget* widget);
    static bool isItem(const QWidget* widget);
    /// Marks `widget` as a unit of reading that is not an item of a list (a setting's row, a
    /// paragraph): the bands under the words hide it whole rather than cut it, as they hide an
    /// item, but it is never counted.
    static void markWhole(QWidget* widget);
    static bool isWhole(const QWidget* widget);
    /// The marked items inside `area`'s content, and those of them past its bottom edge: without
    /// words, those the edge hides wholly or in part; under words, those wholly under their solid
    /// band, which reaches up over an item the edge would cut (an item whose last line lies under
    /// "6 more sessions" is hidden whole and counted), so what is counted is never read too, and
    /// the items above, in view and below add up to all of them.
    static int items(const QAbstractScrollArea* area);
    static int itemsBelow(const QAbstractScrollArea* area);
    /// Those of them past its top edge once it is scrolled, in the same way.
    static int itemsAbove(const QAbstractScrollArea* area);
    /// The lowest line of `area`'s viewport that nothing of the cue covers: the top of the band
    /// under the words while it writes words (at least the words' height, and over an item or a
    /// unit kept whole that the edge would cut unless that reaches past the area's middle), else
    /// the viewport's bottom.
    static int shownBottom(const QAbstractScrollArea* area);
    /// The highest such line: below the band under the words above while it writes them, else 0.
    static int shownTop(const QAbstractScrollArea* area);
    /// The least height of the band a line of words at the top or bottom edge sits on (it reaches
    /// further over an item its edge would cut); 0 without a cue. Above, it lies under the cover:
    /// the cover's owner reckons with it to keep an item in view or to hide one whole.
    static int wordsHeight(const QAbstractScrollArea* area);

    /// How far the fade reaches into the area.
    static constexpr int kFade = 18;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ScrollCue(QAbstractScrollArea* area, const QColor& under);
    static bool shows(const QAbstractScrollArea* area, bool ScrollCue::*edge);
    void refresh();
    void place();
    /// Shows `widget` over the area, also while the area is drawn offscreen before its window
    /// exists.
    void reveal(QWidget* widget) const;
    /// The solid bands under the words the cue writes now, in the viewport's coordinates.
    std::vector<QRect> wordBands() const;
    void placeGuards();

    QAbstractScrollArea* m_area;
    // Kept apart from the area: the viewport still sends events while the area is being
    // destroyed, when the area's own members may no longer be called.
    QWidget* m_viewport;
    QWidget* m_overlay;
    // Over the bands under the words: at most two edges write words at once.
    std::array<QWidget*, 2> m_guards{};
    QColor m_under;
    QPointer<QWidget> m_cover;
    std::function<QString()> m_words;
    std::function<QString()> m_wordsAbove;
    std::function<QString()> m_wordsRight;
    std::function<QString()> m_wordsLeft;
    bool m_below = false;
    bool m_above = false;
    bool m_right = false;
    bool m_left = false;

    friend class CueOverlay;
};

} // namespace corvelle
