/*
 * Tests for the window-sizing helpers: fittedWindowSize trims a wanted size to an available area
 * less frame and title room, areaBelowPanelBar cuts the panel bar's strip off the top of an area,
 * and setPanelBar, openingScreenArea and prepareKeptWindow combine both on the real primary
 * screen. The bar given to setPanelBar is state that openingScreenArea reads, so the last test
 * sets it, checks placement, then clears it and expects the plain available area back.
 */
#include "app/kit/KeptWindow.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QSize>
#include <QWidget>

using namespace corvelle;

TEST(KeptWindow, AWindowFitsTheScreenItOpensOn)
{
    // Height loses a title bar and one frame, width loses a frame on each side; in the
    // short-screen case, 769 fits in 800 and only the height drops to 422 less that room, while an
    // empty area leaves the wanted size as it is.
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

TEST(KeptWindow, AWindowOpensBelowThePanelsBar)
{
    // The panel hangs from the top of the free area, in the middle, and stays above other windows.
    const QRect area(0, 28, 800, 422);
    struct Case
    {
        const char* name;
        QRect bar;
        QRect expected;
    } cases[] = {
        {"the compact bar at the top", QRect(300, 28, 200, 32), QRect(0, 60, 800, 390)},
        {"a bar as wide as the screen", QRect(0, 28, 800, 37), QRect(0, 65, 800, 385)},
        {"no panel shown", QRect(), area},
        {"the panel on another screen", QRect(1100, 0, 200, 32), area},
        {"a bar lower down is not across the top", QRect(300, 200, 200, 32), area},
        {"a bar taller than the area leaves a sliver, never a negative room",
         QRect(0, 0, 800, 900),
         QRect(0, 449, 800, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(areaBelowPanelBar(area, c.bar), c.expected);
    }
}

TEST(KeptWindow, AKeptWindowIsPlacedWithItsTitleBarBelowThePanel)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect available = screen->availableGeometry();
    // A 200-wide bar centred on the screen's top edge, like the compact panel.
    const QRect bar(available.center().x() - 100, available.top(), 200, 32);
    setPanelBar(bar);
    const QRect area = openingScreenArea();
    EXPECT_EQ(area.top(), bar.bottom() + 1);
    // Small, and as tall as the area allows: both keep their frame (title bar included) on the
    // area, never under the bar.
    for (const QSize wanted : {QSize(300, 200), QSize(700, 5000)}) {
        SCOPED_TRACE(wanted.height());
        QWidget window;
        window.resize(fittedWindowSize(wanted, area));
        prepareKeptWindow(window, QStringLiteral("Kept"));
        // Rebuilds the outer frame: the position is its top-left, and it is two frames wider and a
        // title plus one frame taller than the client size.
        const QRect frame(window.pos(),
                          window.size() + QSize(2 * kWindowFrameRoom, kWindowTitleRoom + kWindowFrameRoom));
        EXPECT_GT(frame.top(), bar.bottom());
        EXPECT_LE(frame.bottom(), available.bottom());
    }
    // An empty bar means no panel, so the opening area is the whole available geometry again.
    setPanelBar(QRect());
    EXPECT_EQ(openingScreenArea(), available);
}
