// The built application on a real X desktop with a window manager: a request sent by the hook
// program opens the panel at the top centre of the screen without taking the keyboard from the
// window in front, and deciding it with the command-line client folds the panel back.
#include "app/panel/NotchWindowPresenter.h"
#include "app/views/CompactSide.h"
#include "core/base/Json.h"
#include "support/AppDesktopTest.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <string>

using corvelle::NotchWindowPresenter;
using corvelle::testing::XDesktop;

namespace
{

const QString kApp = QStringLiteral(CORVELLE_MACOS_DIR "/Corvelle");
const QString kHook = QStringLiteral(CORVELLE_HELPERS_DIR "/corvelle-hook");

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 800;

class NotchPanelDesktopTest : public corvelle::testing::AppDesktopTest
{
protected:
    void SetUp() override
    {
        // A user who has been through the setup guide (its window would take the keyboard) and
        // wants cards to open even while a terminal, the xterm below, is in front.
        startDesktop({"xdotool", "xterm", "convert"},
                     "{\"welcomeSeen\": true, \"smartSuppression\": false}\n",
                     kScreenWidth,
                     kScreenHeight);
    }

    bool mapped(const QString& window) const
    {
        return m_desktop.run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window})
            .contains(QLatin1String("IsViewable"));
    }

    QProcess* start(const QString& program, const QStringList& arguments)
    {
        return m_desktop.startProgram(program, arguments, m_env);
    }
};

TEST_F(NotchPanelDesktopTest, ARequestExpandsThePanelWithoutTakingFocusAndDenyingCompactsIt)
{
    // A grey desktop, so that the black panel shows in the screenshots.
    QImage backdrop(kScreenWidth, kScreenHeight, QImage::Format_RGB32);
    backdrop.fill(QColor(0x6b, 0x7b, 0x8c));
    ASSERT_TRUE(backdrop.save(path("backdrop.png")));
    m_desktop.run(QStringLiteral("display"), {QStringLiteral("-window"), QStringLiteral("root"), path("backdrop.png")});

    // A terminal the user is typing in.
    QProcess* xterm = start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("80x24+40+200")});
    ASSERT_TRUE(xterm);
    QString terminal = waitForWindow(QStringLiteral("--class"), QStringLiteral("XTerm"), 60000);
    ASSERT_FALSE(terminal.isEmpty());
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), terminal});
    ASSERT_TRUE(XDesktop::waitFor([&] { return xdotool({QStringLiteral("getwindowfocus")}) == terminal; }, 30000));

    QProcess* app = start(kApp, {});
    ASSERT_TRUE(app);
    QString panel = panelWindow();
    ASSERT_FALSE(panel.isEmpty()) << app->readAllStandardError().toStdString();

    // The two compact views around the 120-point gap, one bar high, at the top centre.
    const int side = corvelle::CompactSide::kContentWidth + 2 * corvelle::CompactSide::kPadding;
    const int compactWidth = side + NotchWindowPresenter::kVirtualGap + side;
    const QRect compact((kScreenWidth - compactWidth) / 2, 0, compactWidth, NotchWindowPresenter::kBarHeight);
    EXPECT_TRUE(XDesktop::waitFor([&] { return geometry(panel) == compact; }))
        << "compact at " << geometry(panel).x() << "," << geometry(panel).y() << " " << geometry(panel).width() << "x"
        << geometry(panel).height();
    ASSERT_TRUE(XDesktop::waitFor([&] { return client({QStringLiteral("list")}) == 0; }, 30000));
    screenshot(QStringLiteral("panel-compact.png"));

    // An agent asks.
    QProcess* hook = start(kHook, {QStringLiteral("--source"), QStringLiteral("claude")});
    ASSERT_TRUE(hook);
    const corvelle::Json event = {{"session_id", "5555eeee-desktop"},
                                  {"hook_event_name", "PermissionRequest"},
                                  {"cwd", "/tmp/project"},
                                  {"tool_name", "Bash"},
                                  {"tool_input", {{"command", "rm -rf /tmp/project/build"}}}};
    hook->write(QByteArray::fromStdString(corvelle::dumpJson(event)));
    ASSERT_TRUE(hook->waitForBytesWritten(10000));
    hook->closeWriteChannel();

    // The default panel width at the top centre, below the bar as tall as the approval card.
    const auto expanded = [&](int width, int body = 60) {
        const QRect frame = geometry(panel);
        return frame.topLeft() == QPoint((kScreenWidth - width) / 2, 0) && frame.width() == width
               && frame.height() > NotchWindowPresenter::kBarHeight + body;
    };
    EXPECT_TRUE(XDesktop::waitFor([&] { return expanded(620); }, 20000))
        << hook->readAllStandardError().toStdString() << app->readAllStandardError().toStdString() << "expanded at "
        << geometry(panel).x() << "," << geometry(panel).y() << " " << geometry(panel).width() << "x"
        << geometry(panel).height();
    EXPECT_TRUE(mapped(panel));
    EXPECT_EQ(xdotool({QStringLiteral("getwindowfocus")}), terminal) << "the panel took the keyboard";
    screenshot(QStringLiteral("panel-expanded.png"));

    QString reply;
    EXPECT_EQ(client({QStringLiteral("deny"), QStringLiteral("--session"), QStringLiteral("5555")}, &reply), 0);
    EXPECT_EQ(reply.trimmed(), QStringLiteral("{\"ok\":true}"));
    ASSERT_TRUE(hook->waitForFinished(20000));
    EXPECT_TRUE(QString::fromUtf8(hook->readAllStandardOutput()).contains(QLatin1String("deny")));
    EXPECT_TRUE(XDesktop::waitFor([&] { return geometry(panel) == compact; }, 20000))
        << "back at " << geometry(panel).width() << "x" << geometry(panel).height();
    EXPECT_EQ(xdotool({QStringLiteral("getwindowfocus")}), terminal);
    screenshot(QStringLiteral("panel-compact-after.png"));

    // The control request "open" shows the panel too.
    EXPECT_EQ(client({QStringLiteral("open"), QStringLiteral("--detail"), QStringLiteral("30")}), 0);
    // Nothing to show: the idle panel, narrower than a card's.
    EXPECT_TRUE(XDesktop::waitFor([&] { return expanded(420, 10); }, 20000))
        << "opened at " << geometry(panel).width() << "x" << geometry(panel).height();
}

} // namespace
