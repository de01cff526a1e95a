#include "app/kit/ScrollCue.h"

#include "KitTestSupport.h"
#include "app/kit/MoreText.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

constexpr int kRowHeight = 30;

// A row of plain white: whatever the cue draws over it shows in its pixels.
class WhiteRow final : public QWidget
{
public:
    explicit WhiteRow(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(kRowHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), Qt::white);
    }
};

// A list of ten rows, each an item, in an area 100 pt high without scroll bars: three rows show
// whole and the fourth is cut by the bottom edge.
struct List
{
    List()
    {
        area = std::make_unique<QScrollArea>();
        area->setAttribute(Qt::WA_DontShowOnScreen);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* rows = new QVBoxLayout(content);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (int i = 0; i < 10; ++i) {
            auto* row = new WhiteRow(content);
            rows->addWidget(row);
            ScrollCue::markItem(row);
        }
        area->setWidget(content);
        ScrollCue::attach(area.get(), kUnder);
        area->resize(200, 100);
        area->show();
        QApplication::processEvents();
    }

    QImage picture() const
    {
        QImage image(area->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        area->render(&image);
        return image;
    }

    static inline const QColor kUnder{20, 30, 40};
    std::unique_ptr<QScrollArea> area;
};

// Whether the pixel is the colour, give or take the last step of a gradient.
bool near(QRgb pixel, const QColor& colour)
{
    constexpr int kStep = 12;
    return std::abs(qRed(pixel) - colour.red()) <= kStep && std::abs(qGreen(pixel) - colour.green()) <= kStep
           && std::abs(qBlue(pixel) - colour.blue()) <= kStep;
}

} // namespace

TEST(ScrollCue, ShowsTheEdgesTheContentContinuesPastAndCountsTheItemsPastThem)
{
    useBuiltBundle();
    List list;
    QScrollBar* bar = list.area->verticalScrollBar();
    ASSERT_EQ(bar->maximum(), 10 * kRowHeight - 100);
    struct Case
    {
        const char* name;
        int value;
        bool above;
        bool below;
        int itemsBelow;
        int itemsAbove;
    } cases[] = {
        // Rows 0 to 2 whole, row 3 cut: seven are not (wholly) in view.
        {"at the start", 0, false, true, 7, 0},
        // Rows 3 to 5 whole (90 to 180), row 6 cut at 190; rows 0 to 2 gone above.
        {"in the middle", 90, true, true, 4, 3},
        // Rows 7 to 9 whole; row 6 cut by the top edge.
        {"at the end", bar->maximum(), true, false, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar->setValue(c.value);
        QApplication::processEvents();
        EXPECT_EQ(ScrollCue::showsAbove(list.area.get()), c.above);
        EXPECT_EQ(ScrollCue::showsBelow(list.area.get()), c.below);
        EXPECT_EQ(ScrollCue::items(list.area.get()), 10);
        EXPECT_EQ(ScrollCue::itemsBelow(list.area.get()), c.itemsBelow);
        EXPECT_EQ(ScrollCue::itemsAbove(list.area.get()), c.itemsAbove);
    }
}

TEST(ScrollCue, FadesOverTheContentWithoutAnEffectOnTheViewport)
{
    useBuiltBundle();
    List list;
    QScrollArea& area = *list.area;
    // An effect on a scrolled viewport leaves stale rows on the screen: the cue is a widget over it.
    EXPECT_EQ(area.viewport()->graphicsEffect(), nullptr);
    QWidget* overlay = ScrollCue::overlay(&area);
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->geometry(), area.viewport()->geometry());
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));

    const int x = area.width() / 2;
    QImage image = list.picture();
    // The last row of pixels is the colour under the area, the rows above it white, fading.
    EXPECT_TRUE(near(image.pixel(x, area.height() - 1), List::kUnder));
    EXPECT_EQ(QColor(image.pixel(x, area.height() - ScrollCue::kFade - 2)).rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(QColor(image.pixel(x, 0)).rgb(), QColor(Qt::white).rgb()) << "nothing above to fade";

    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    QApplication::processEvents();
    image = list.picture();
    EXPECT_TRUE(near(image.pixel(x, 0), List::kUnder));
    EXPECT_EQ(QColor(image.pixel(x, area.height() - 1)).rgb(), QColor(Qt::white).rgb()) << "nothing below";
}

TEST(ScrollCue, WritesItsWordsOnlyWhileTheContentContinuesBelow)
{
    useBuiltBundle();
    List list;
    QScrollArea& area = *list.area;
    EXPECT_EQ(ScrollCue::wordsBelow(&area), QString()) << "no words given";
    // Blank words lay the same foot under the fade as real ones: what differs is their ink.
    ScrollCue::setWords(&area, [] { return QStringLiteral("          "); });
    const QImage blank = list.picture();
    ScrollCue::setWords(&area, [&area] {
        return moreText(ScrollCue::itemsBelow(&area), QStringLiteral("row"), QStringLiteral("rows"));
    });
    // The third row ends under the words, so it is among those they name.
    EXPECT_EQ(ScrollCue::wordsBelow(&area), QStringLiteral("8 more rows"));
    const QImage worded = list.picture();
    int inked = 0;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            inked += worded.pixel(x, y) != blank.pixel(x, y);
    EXPECT_GT(inked, 20) << "the words are drawn";

    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_EQ(ScrollCue::wordsBelow(&area), QString());
}

TEST(ScrollCue, WritesWordsAboveOnlyWhileTheContentContinuesAbove)
{
    useBuiltBundle();
    List list;
    QScrollArea& area = *list.area;
    ScrollCue::setWordsAbove(&area, [] { return QStringLiteral("More above"); });
    EXPECT_EQ(ScrollCue::wordsAbove(&area), QString()) << "nothing above yet";
    const int x = area.width() / 2;
    EXPECT_EQ(QColor(list.picture().pixel(x, 2)).rgb(), QColor(Qt::white).rgb()) << "no head drawn at the top";

    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_EQ(ScrollCue::wordsAbove(&area), QStringLiteral("More above"));
    EXPECT_TRUE(ScrollCue::wordsBelow(&area).isEmpty());
    // The words sit on a solid head at the top edge, inked where they are written; the rows
    // fade in under the head and the bottom edge, with nothing below, is left alone.
    ScrollCue::setWordsAbove(&area, [] { return QStringLiteral("          "); });
    const QImage blank = list.picture();
    ScrollCue::setWordsAbove(&area, [] { return QStringLiteral("More above"); });
    const QImage worded = list.picture();
    EXPECT_TRUE(near(blank.pixel(x, 2), List::kUnder));
    int inked = 0;
    for (int y = 0; y < area.height(); ++y)
        for (int x2 = 0; x2 < area.width(); ++x2)
            inked += worded.pixel(x2, y) != blank.pixel(x2, y);
    EXPECT_GT(inked, 20) << "the words are drawn";
    EXPECT_EQ(QColor(worded.pixel(x, area.height() - 1)).rgb(), QColor(Qt::white).rgb()) << "nothing below";
}

// The words above sit on a solid head as the words below sit on a foot: a row whose first line
// lies under the head cannot be read, and is counted with the rows gone above.
TEST(ScrollCue, CountsARowWhoseFirstLineLiesUnderTheWordsAboveAsAbove)
{
    useBuiltBundle();
    List list;
    QScrollArea& area = *list.area;
    area.verticalScrollBar()->setValue(90);
    QApplication::processEvents();
    EXPECT_EQ(ScrollCue::shownTop(&area), 0);
    EXPECT_EQ(ScrollCue::itemsAbove(&area), 3) << "without words, row 3 starts at the top edge, in view";
    ScrollCue::setWordsAbove(&area, [&area] {
        return moreText(
            ScrollCue::itemsAbove(&area), QStringLiteral("row"), QStringLiteral("rows"), QStringLiteral("above"));
    });
    QApplication::processEvents();
    EXPECT_GT(ScrollCue::shownTop(&area), 0);
    EXPECT_TRUE(near(list.picture().pixel(2, 1), List::kUnder)) << "row 3's first line is under the head";
    EXPECT_EQ(ScrollCue::wordsAbove(&area), QStringLiteral("4 more rows above"));
    area.verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    EXPECT_EQ(ScrollCue::wordsAbove(&area), QString()) << "nothing above at the start";
    EXPECT_EQ(ScrollCue::itemsAbove(&area), 0);
}

TEST(ScrollCue, CountsARowWhoseLastLineLiesUnderTheWordsAsBelow)
{
    useBuiltBundle();
    List list;
    QScrollArea& area = *list.area;
    ScrollCue::setWords(&area, [&area] {
        return moreText(ScrollCue::itemsBelow(&area), QStringLiteral("row"), QStringLiteral("rows"));
    });
    QScrollBar* bar = area.verticalScrollBar();
    struct Case
    {
        const char* name;
        int value;
        // The last line of the third row, in the area, and whether the words' foot covers it.
        int thirdRowLastLine;
        bool covered;
        const char* words;
    } cases[] = {
        // The third row ends at 90, under the words at the bottom of the 100 pt area: only two
        // rows can be read, eight are not.
        {"a row ends under the words", 0, 89, true, "8 more rows"},
        // Scrolled by 15 it ends at 75, above the words' foot: three rows can be read.
        {"every row ends above the words", 15, 74, false, "7 more rows"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar->setValue(c.value);
        QApplication::processEvents();
        const QImage image = list.picture();
        EXPECT_EQ(near(image.pixel(2, c.thirdRowLastLine), List::kUnder), c.covered);
        EXPECT_EQ(ScrollCue::wordsBelow(&area), QString::fromLatin1(c.words));
        EXPECT_EQ(ScrollCue::shownBottom(&area) <= c.thirdRowLastLine, c.covered);
    }
    // Without words there is no foot: the area shows down to its bottom edge.
    ScrollCue::setWords(&area, {});
    bar->setValue(0);
    QApplication::processEvents();
    EXPECT_EQ(ScrollCue::shownBottom(&area), area.viewport()->height());
    EXPECT_EQ(ScrollCue::itemsBelow(&area), 7);
}

TEST(ScrollCue, AClickOnTheWordsReachesNothingTheyCoverAndTheWheelStillScrolls)
{
    useBuiltBundle();
    List list;
    QScrollArea& area = *list.area;
    ScrollCue::setWords(&area, [&area] {
        return moreText(ScrollCue::itemsBelow(&area), QStringLiteral("row"), QStringLiteral("rows"));
    });
    ScrollCue::setWordsAbove(&area, [&area] {
        return moreText(ScrollCue::itemsAbove(&area), QStringLiteral("row"), QStringLiteral("rows"), "above");
    });
    QScrollBar* bar = area.verticalScrollBar();
    bar->setValue(45);
    QApplication::processEvents();
    ASSERT_FALSE(ScrollCue::wordsAbove(&area).isEmpty());
    ASSERT_FALSE(ScrollCue::wordsBelow(&area).isEmpty());

    const auto isRow = [&area](const QWidget* widget) {
        for (; widget && widget != &area; widget = widget->parentWidget())
            if (ScrollCue::isItem(widget))
                return true;
        return false;
    };
    const int middle = area.width() / 2;
    const int top = ScrollCue::shownTop(&area);
    const int bottom = ScrollCue::shownBottom(&area);
    // Where the words are written, the widget a click lands on is the cue's, never the row
    // beneath; between them, the rows take clicks as ever.
    for (const int y : {1, top - 1, bottom + 1, area.height() - 2}) {
        SCOPED_TRACE(y);
        const QWidget* hit = area.childAt(middle, y);
        EXPECT_FALSE(isRow(hit));
        EXPECT_EQ(hit, ScrollCue::guardAt(&area, QPoint(middle, y)));
    }
    EXPECT_TRUE(isRow(area.childAt(middle, (top + bottom) / 2)));

    // A wheel turn over the words scrolls the list.
    QWidget* guard = ScrollCue::guardAt(&area, QPoint(middle, area.height() - 2));
    ASSERT_NE(guard, nullptr);
    const QPointF at(guard->width() / 2.0, guard->height() / 2.0);
    QWheelEvent wheel(
        at, guard->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(guard, &wheel);
    EXPECT_GT(bar->value(), 45);

    // Scrolled to the end, nothing is written below and nothing there takes clicks.
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_EQ(ScrollCue::guardAt(&area, QPoint(middle, area.height() - 2)), nullptr);
    EXPECT_TRUE(isRow(area.childAt(middle, area.height() - 2)));
}

// A row of plain white of any height.
class SizedRow final : public QWidget
{
public:
    SizedRow(int height, QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(height);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), Qt::white);
    }
};

// Under words at both edges, at every scroll position, each item is either counted past an edge or
// has a part in view, never both and never neither: the counts above, the items in view and the
// counts below add up to all of them, and an item counted is hidden whole under the bands.
TEST(ScrollCue, CountsAboveInViewAndBelowAddUpAtEveryScrollPosition)
{
    useBuiltBundle();
    struct Case
    {
        const char* name;
        std::vector<int> heights;
        int spacing;
        int viewport;
    };
    const Case cases[] = {
        {"even rows", std::vector<int>(11, 30), 0, 100},
        {"rows apart", std::vector<int>(11, 34), 7, 150},
        {"rows of mixed heights", {12, 30, 70, 18, 44, 9, 60, 30, 25, 80, 14, 40}, 3, 120},
        {"rows taller than half the list", {90, 20, 90, 20, 90}, 4, 120},
        {"a short list", std::vector<int>(8, 26), 2, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QScrollArea area;
        area.setAttribute(Qt::WA_DontShowOnScreen);
        area.setFrameShape(QFrame::NoFrame);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setWidgetResizable(true);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(c.spacing);
        std::vector<QWidget*> rows;
        for (const int height : c.heights) {
            rows.push_back(new SizedRow(height, content));
            column->addWidget(rows.back());
            ScrollCue::markItem(rows.back());
        }
        area.setWidget(content);
        const QColor under(20, 30, 40);
        ScrollCue::attach(&area, under);
        ScrollCue::setWords(&area, [&area] {
            return moreText(ScrollCue::itemsBelow(&area), QStringLiteral("row"), QStringLiteral("rows"));
        });
        ScrollCue::setWordsAbove(&area, [&area] {
            return moreText(ScrollCue::itemsAbove(&area), QStringLiteral("row"), QStringLiteral("rows"), "above");
        });
        area.resize(200, c.viewport);
        area.show();
        QApplication::processEvents();
        QScrollBar* bar = area.verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        const int all = int(rows.size());
        for (int value = 0; value <= bar->maximum(); ++value) {
            bar->setValue(value);
            const int top = ScrollCue::shownTop(&area);
            const int bottom = ScrollCue::shownBottom(&area);
            const int above = ScrollCue::itemsAbove(&area);
            const int below = ScrollCue::itemsBelow(&area);
            int seen = 0;
            for (const QWidget* row : rows) {
                const int y = row->mapTo(area.viewport(), QPoint(0, 0)).y();
                if (y < bottom && y + row->height() > top)
                    ++seen;
            }
            ASSERT_EQ(above + seen + below, all)
                << "at " << value << ": " << above << " above, " << seen << " in view, " << below << " below";
            ASSERT_EQ(ScrollCue::items(&area), all);
        }
        // Where a row is counted below though its top is inside the area, the band hides it.
        for (int value = 0; value <= bar->maximum(); ++value) {
            bar->setValue(value);
            QApplication::processEvents();
            const QWidget* cut = nullptr;
            for (const QWidget* row : rows) {
                const int y = row->mapTo(area.viewport(), QPoint(0, 0)).y();
                if (y >= ScrollCue::shownBottom(&area) && y < area.viewport()->height())
                    cut = row;
            }
            if (!cut)
                continue;
            QImage image(area.size(), QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            area.render(&image);
            const int y = cut->mapTo(area.viewport(), QPoint(0, 0)).y();
            EXPECT_TRUE(near(image.pixel(2, y), under)) << "a row counted below shows at " << y;
            break;
        }
    }
}

// A unit of reading that is not an item (a setting's row, a paragraph) is hidden whole by a band
// as an item is, never cut through, and never counted: the items above, in view and below still
// add up to the items alone.
TEST(ScrollCue, HidesAUnitKeptWholeUnderItsWordsWithoutCountingIt)
{
    useBuiltBundle();
    for (const bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "units marked whole" : "units not marked");
        QScrollArea area;
        area.setAttribute(Qt::WA_DontShowOnScreen);
        area.setFrameShape(QFrame::NoFrame);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setWidgetResizable(true);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        // Units and items take turns: the first row is a unit, the second an item, and so on.
        std::vector<QWidget*> rows;
        for (int i = 0; i < 10; ++i) {
            rows.push_back(new WhiteRow(content));
            column->addWidget(rows.back());
            if (i % 2 == 1)
                ScrollCue::markItem(rows.back());
            else if (marked)
                ScrollCue::markWhole(rows.back());
        }
        area.setWidget(content);
        const QColor under(20, 30, 40);
        ScrollCue::attach(&area, under);
        ScrollCue::setWords(&area, [] { return QStringLiteral("More below"); });
        ScrollCue::setWordsAbove(&area, [] { return QStringLiteral("More above"); });
        area.resize(200, 100);
        area.show();
        QApplication::processEvents();
        const int height = area.viewport()->height();
        // The third row, a unit, spans 60 to 90 at the start: the words' foot at the bottom
        // would cut it.
        const int least = ScrollCue::shownBottom(&area);
        if (!marked) {
            EXPECT_GT(least, 60) << "the foot cuts the unit that is not marked";
            EXPECT_LT(least, 90);
            continue;
        }
        EXPECT_EQ(least, 60);
        QImage image(area.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        area.render(&image);
        EXPECT_TRUE(near(image.pixel(2, 62), under)) << "the unit is hidden whole under the words";
        QScrollBar* bar = area.verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0);
        for (int value = 0; value <= bar->maximum(); ++value) {
            bar->setValue(value);
            const int top = ScrollCue::shownTop(&area);
            const int bottom = ScrollCue::shownBottom(&area);
            int seen = 0;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const int y = rows[i]->mapTo(area.viewport(), QPoint(0, 0)).y();
                const int end = y + kRowHeight;
                // A band reaches no further than the area's middle: rows past it are whole.
                if (y >= height / 2) {
                    ASSERT_FALSE(y < bottom && end > bottom) << "at " << value << " row " << i << " is cut below";
                }
                if (end <= height / 2) {
                    ASSERT_FALSE(y < top && end > top) << "at " << value << " row " << i << " is cut above";
                }
                if (i % 2 == 1 && y < bottom && end > top)
                    ++seen;
            }
            ASSERT_EQ(ScrollCue::items(&area), 5);
            ASSERT_EQ(ScrollCue::itemsAbove(&area) + seen + ScrollCue::itemsBelow(&area), 5) << "at " << value;
        }
    }
}

TEST(MoreText, NamesHowManyMoreInWords)
{
    struct Case
    {
        int count;
        const char* where;
        const char* expected;
    } cases[] = {
        {0, "", ""},
        {-2, "", ""},
        {1, "", "1 more session"},
        {6, "", "6 more sessions"},
        {1, "below", "1 more session below"},
        {12, "below", "12 more sessions below"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(
            moreText(c.count, QStringLiteral("session"), QStringLiteral("sessions"), QString::fromLatin1(c.where)),
            QString::fromLatin1(c.expected));
    }
}
