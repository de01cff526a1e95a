// How a line's width is shared between a title and the chips beside it, and the line that lays
// its title and chips out by it.
#include "app/kit/TitleRoom.h"

#include "app/kit/TitleChipsLine.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <vector>

using namespace corvelle;

namespace
{

// A widget that wants `natural` pixels and may be cut to `least`.
class Sized final : public QWidget
{
public:
    Sized(int natural, int least, int height = 16)
        : m_natural(natural, height)
        , m_least(least, height)
    {
    }
    QSize sizeHint() const override
    {
        return m_natural;
    }
    QSize minimumSizeHint() const override
    {
        return m_least;
    }

private:
    QSize m_natural;
    QSize m_least;
};

} // namespace

TEST(TitleRoomTest, TheTitleGetsItsRoomBeforeTheChips)
{
    // Chips: a branch (120, cut to 40), the context gauge (60, never cut), the terminal (80, never cut).
    const std::vector<ChipRoom> chips{{120, 40}, {60, 60}, {80, 80}};
    struct Case
    {
        const char* name;
        int room;
        int title;
        int floor;
        TitleRoom expected;
    };
    const Case cases[] = {
        {"all whole", 600, 200, 100, {200, {120, 60, 80}}},
        {"the branch is cut first, the title stays whole", 452, 200, 100, {200, {100, 60, 80}}},
        {"the branch at its least, then the title is cut", 362, 200, 100, {170, {40, 60, 80}}},
        {"the title down to its floor with every chip", 292, 200, 100, {100, {40, 60, 80}}},
        {"below the floor the last chip is left out", 291, 200, 100, {183, {40, 60, 0}}},
        {"then the next", 207, 200, 100, {163, {40, 0, 0}}},
        {"and the last: the title takes the line", 143, 200, 100, {143, {0, 0, 0}}},
        {"a line narrower than the floor is all the title's", 60, 200, 100, {60, {0, 0, 0}}},
        {"a short title's floor is its own width", 242, 50, 100, {50, {40, 60, 80}}},
        {"a short title leaves the chips whole where they fit", 400, 50, 100, {50, {120, 60, 80}}},
        {"no room at all", 0, 200, 100, {0, {0, 0, 0}}},
        {"no title: the chips take the line", 248, 0, 100, {0, {96, 60, 80}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TitleRoom shared = shareTitleRoom(c.room, c.title, c.floor, chips, 4);
        EXPECT_EQ(shared.title, c.expected.title);
        EXPECT_EQ(shared.chips, c.expected.chips);
        // Never wider than the line.
        int used = shared.title;
        for (const int chip : shared.chips)
            used += chip > 0 ? chip + 4 : 0;
        EXPECT_LE(used, std::max(c.room, 0));
    }
}

TEST(TitleRoomTest, TheLineLaysItsTitleAndChipsOutAsShared)
{
    auto* title = new Sized(300, 0);
    auto* branch = new Sized(120, 40);
    auto* gauge = new Sized(60, 60);
    auto* hidden = new Sized(500, 500);
    hidden->hide();
    TitleChipsLine line(title, {branch, gauge, hidden}, 6);
    line.setTitleFloor(150);
    // The hidden chip takes no room: the line wants the title and the two others.
    EXPECT_EQ(line.sizeHint().width(), 300 + 6 + 120 + 6 + 60);
    EXPECT_EQ(line.minimumSizeHint().width(), 0);
    struct Case
    {
        int width;
        int title;
        QRect branch;
        QRect gauge;
    };
    const Case cases[] = {
        {492, 300, {306, 0, 120, 16}, {432, 0, 60, 16}},
        {420, 300, {306, 0, 48, 16}, {360, 0, 60, 16}},
        {262, 150, {156, 0, 40, 16}, {202, 0, 60, 16}},
        {200, 154, {160, 0, 40, 16}, {}},
        {150, 150, {}, {}},
    };
    line.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        line.resize(c.width, 16);
        QApplication::processEvents();
        EXPECT_EQ(title->width(), c.title);
        EXPECT_EQ(branch->geometry().size().isEmpty() ? QRect() : branch->geometry(), c.branch);
        EXPECT_EQ(gauge->geometry().size().isEmpty() ? QRect() : gauge->geometry(), c.gauge);
    }
    // A chip its owner shows again takes its room back.
    hidden->show();
    QApplication::processEvents();
    EXPECT_EQ(line.sizeHint().width(), 300 + 6 + 120 + 6 + 60 + 6 + 500);
}
