// The built application on a real X desktop with a bar that reserves a strip of the screen: the
// panel hangs just below the bar, compact and expanded, follows the bar when it appears, changes,
// moves and goes, and opens under the pointer even after the bar has been clicked and raised.
#include "app/panel/NotchWindowPresenter.h"
#include "app/views/CompactSide.h"
#include "support/AppDesktopTest.h"
#include "support/StrutBar.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRect>

#include <optional>
#include <string>

using corvelle::NotchWindowPresenter;
using corvelle::testing::describe;
using corvelle::testing::StrutBar;
using corvelle::testing::XDesktop;

namespace
{

const QString kApp = QStringLiteral(CORVELLE_MACOS_DIR "/Corvelle");

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

class PanelWorkAreaDesktopTest : public corvelle::testing::AppDesktopTest
{
protected:
    void SetUp() override
    {
        startDesktop({"xdotool", "xwininfo"}, "{\"welcomeSeen\": true}\n", kScreenWidth, kScreenHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_bar.connect(m_desktop.display()));
    }

    /// Shows, moves or removes the bar and waits until the window manager has published the
    /// work area it leaves.
    void placeBar(std::optional<StrutBar::Edge> edge, int height, const QRect& workArea)
    {
        edge ? m_bar.show(*edge, height) : m_bar.remove();
        ASSERT_TRUE(XDesktop::waitFor([&] { return m_bar.publishedWorkArea() == workArea; }, 20000))
            << "work area " << describe(m_bar.publishedWorkArea()) << "; the bar: "
            << m_desktop.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), m_bar.window()}).toStdString();
    }

    /// Waits until the panel's frame is `expected`; says where it is otherwise.
    void expectPanelAt(const QRect& expected, const char* when, int timeoutMs = 20000)
    {
        SCOPED_TRACE(when);
        EXPECT_TRUE(XDesktop::waitFor([&] { return geometry(m_panel) == expected; }, timeoutMs))
            << "panel at " << describe(geometry(m_panel)) << ", expected " << describe(expected);
    }

    /// The compact bar at the top centre of the work area `area`.
    static QRect compactIn(const QRect& area)
    {
        const int side = corvelle::CompactSide::kContentWidth + 2 * corvelle::CompactSide::kPadding;
        const int width = side + NotchWindowPresenter::kVirtualGap + side;
        return QRect(area.x() + (area.width() - width) / 2, area.y(), width, NotchWindowPresenter::kBarHeight);
    }

    StrutBar m_bar;
    QString m_panel;
};

TEST_F(PanelWorkAreaDesktopTest, ThePanelHangsBelowTheDesktopsBarAndFollowsIt)
{
    const QRect screen(0, 0, kScreenWidth, kScreenHeight);
    const QRect belowTopBar(0, 28, kScreenWidth, kScreenHeight - 28);
    placeBar(StrutBar::Edge::top, 28, belowTopBar);

    QProcess* app = m_desktop.startProgram(kApp, {}, m_env);
    ASSERT_TRUE(app);
    m_panel = panelWindow();
    ASSERT_FALSE(m_panel.isEmpty()) << app->readAllStandardError().toStdString();
    expectPanelAt(compactIn(belowTopBar), "started under a bar");
    ASSERT_TRUE(XDesktop::waitFor([&] { return client({QStringLiteral("list")}) == 0; }, 30000));

    // Using the bar raises it; the panel is not under it, and the pointer on the compact bar
    // still opens the panel there.
    xdotool({QStringLiteral("mousemove"),
             QStringLiteral("5"),
             QStringLiteral("5"),
             QStringLiteral("click"),
             QStringLiteral("1")});
    const QPoint onCompact = compactIn(belowTopBar).center();
    xdotool({QStringLiteral("mousemove"), QString::number(onCompact.x()), QString::number(onCompact.y())});
    EXPECT_TRUE(XDesktop::waitFor(
        [&] {
            const QRect frame = geometry(m_panel);
            return frame.y() == 28 && frame.height() > NotchWindowPresenter::kBarHeight
                   && frame.width() > compactIn(belowTopBar).width();
        },
        20000))
        << "hovered panel at " << describe(geometry(m_panel));
    EXPECT_TRUE(m_desktop.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), m_panel})
                    .contains(QLatin1String("IsViewable")));
    xdotool({QStringLiteral("mousemove"), QStringLiteral("640"), QStringLiteral("600")});
    expectPanelAt(compactIn(belowTopBar), "the pointer left");

    // The bar grows: the panel moves down with it, without anything else happening.
    const QRect belowTallBar(0, 44, kScreenWidth, kScreenHeight - 44);
    placeBar(StrutBar::Edge::top, 44, belowTallBar);
    expectPanelAt(compactIn(belowTallBar), "the bar grew");

    // Held open for a while, the expanded panel hangs below the bar too and follows it.
    ASSERT_EQ(client({QStringLiteral("open"), QStringLiteral("--detail"), QStringLiteral("12")}), 0);
    const auto expandedBelow = [&](int top) {
        const QRect frame = geometry(m_panel);
        return frame.y() == top && frame.height() > NotchWindowPresenter::kBarHeight + 10 && frame.width() == 420
               && frame.x() == (kScreenWidth - 420) / 2;
    };
    EXPECT_TRUE(XDesktop::waitFor([&] { return expandedBelow(44); }, 20000))
        << "opened at " << describe(geometry(m_panel));
    const QRect belowMovedBar(0, 36, kScreenWidth, kScreenHeight - 36);
    placeBar(StrutBar::Edge::top, 36, belowMovedBar);
    EXPECT_TRUE(XDesktop::waitFor([&] { return expandedBelow(36); }, 20000))
        << "expanded at " << describe(geometry(m_panel));
    expectPanelAt(compactIn(belowMovedBar), "the hold ended", 40000);

    // The bar moves to the bottom edge: the top of the screen is free again.
    placeBar(StrutBar::Edge::bottom, 30, QRect(0, 0, kScreenWidth, kScreenHeight - 30));
    expectPanelAt(compactIn(screen), "the bar went to the bottom");

    // Back at the top, then gone.
    placeBar(StrutBar::Edge::top, 28, belowTopBar);
    expectPanelAt(compactIn(belowTopBar), "the bar came back");
    placeBar(std::nullopt, 0, screen);
    expectPanelAt(compactIn(screen), "the bar went");
}

} // namespace
