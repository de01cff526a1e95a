#include "app/kit/KeptWindow.h"

#include <gtest/gtest.h>

#include <QRect>
#include <QSize>

using namespace corvelle;

TEST(KeptWindow, AWindowFitsTheScreenItOpensOn)
{
    const int titleAndFrame = kWindowTitleRoom + kWindowFrameRoom;
    struct Case
    {
        const char* name;
        QSize wanted;
        QRect available;
        QSize expected;
    } cases[] = {
        {"a laptop's screen holds it", QSize(769, 611), QRect(0, 28, 1512, 954), QSize(769, 611)},
        {"a short screen under a bar", QSize(769, 611), QRect(0, 28, 800, 422), QSize(769, 422 - titleAndFrame)},
        {"a narrow screen", QSize(760, 600), QRect(0, 0, 640, 900), QSize(640 - 2 * kWindowFrameRoom, 600)},
        {"the welcome on a short screen", QSize(520, 640), QRect(0, 28, 800, 422), QSize(520, 422 - titleAndFrame)},
        {"no screen known", QSize(520, 640), QRect(), QSize(520, 640)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fittedWindowSize(c.wanted, c.available), c.expected);
    }
}
