/*
 * Checks the session control widgets by driving them directly. RecordingJumper registers itself as
 * the shared TerminalJumper and logs each jump it is asked to start. The fixture installs a
 * RecordingAppCatalog as the shared catalog and clears TerminalIcon's cache around each test, so
 * icon lookups can be counted and do not carry over between tests. The pill, icon, badge and
 * cluster are checked for what they build and pass on. The buttons are checked for their actions,
 * their rendered pixels and the placement of title and hint.
 */
#include "KitTestSupport.h"
#include "app/kit/JumpPill.h"
#include "app/kit/PillCluster.h"
#include "app/kit/SessionTimelineButton.h"
#include "app/kit/SideBadge.h"
#include "app/kit/TerminalIcon.h"
#include "app/kit/WideButton.h"
#include "app/services/TerminalJumper.h"
#include "platform/RecordingAppCatalog.h"
#include "platform/XdgAppCatalog.h"
#include "support/AppTestSupport.h"
#include "support/ShownToolTip.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QTest>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

class RecordingJumper final : public TerminalJumper
{
public:
    RecordingJumper()
    {
        // Registering in the constructor and clearing in the destructor ties the shared jumper to
        // this object's lifetime.
        TerminalJumper::setShared(this);
    }
    ~RecordingJumper() override
    {
        TerminalJumper::setShared(nullptr);
    }
    std::vector<JumpRequest> started;

protected:
    void startJump(const JumpRequest& request) override
    {
        // Overriding startJump records the request in place of starting any jump.
        started.push_back(request);
    }
};

QIcon solidIcon(QColor colour)
{
    // A 32 × 32 pixmap of one colour gives a non-null icon that tests can tell apart by colour.
    QPixmap pixmap(32, 32);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

class ControlWidgetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useBuiltBundle();
        TerminalIcon::clearCache();
        // The catalog member is built before SetUp and destroyed after TearDown, so the shared
        // pointer is cleared before the catalog goes.
        AppCatalog::setShared(&catalog);
    }
    void TearDown() override
    {
        AppCatalog::setShared(nullptr);
        // Clearing again keeps icons found in this catalog out of the next test.
        TerminalIcon::clearCache();
    }
    TempHome home;
    RecordingAppCatalog catalog;
};

TEST_F(ControlWidgetsTest, JumpPillPassesItsValuesOnAsTheyAre)
{
    RecordingJumper jumper;
    JumpRequest full;
    full.terminal = "kitty";
    full.tty = "/dev/pts/4";
    full.meta = {{"KITTY_WINDOW_ID", "3"}, {"TMUX", ""}};
    // A filled request and an empty one must both reach the jumper unchanged, with exactly one
    // start per click.
    for (const JumpRequest& request : {full, JumpRequest{}}) {
        jumper.started.clear();
        JumpPill pill(request);
        EXPECT_EQ(pill.accessibleName(), QStringLiteral("Jump to the agent's terminal tab"));
        pill.click();
        ASSERT_EQ(jumper.started.size(), 1u);
        EXPECT_EQ(jumper.started[0].terminal, request.terminal);
        EXPECT_EQ(jumper.started[0].tty, request.tty);
        EXPECT_EQ(jumper.started[0].meta, request.meta);
    }
}

TEST_F(ControlWidgetsTest, RemoteSessionsAreNeverJumpedTo)
{
    RecordingJumper jumper;
    JumpRequest remote;
    remote.terminal = "tmux";
    remote.tty = "/dev/pts/1";
    remote.meta = {{"TMUX_PANE", "%1"}};
    remote.host = "build-box";

    JumpPill pill(remote);
    pill.click();
    // A request with a host is not passed on by the pill.
    EXPECT_TRUE(jumper.started.empty());

    // The jumper refuses on its own too, whoever calls it.
    EXPECT_FALSE(jumper.jump(remote));
    EXPECT_TRUE(jumper.started.empty());
    remote.host.reset();
    EXPECT_TRUE(jumper.jump(remote));
    EXPECT_EQ(jumper.started.size(), 1u);
}

TEST_F(ControlWidgetsTest, JumpPillWithoutJumperDoesNothingAndFindsOneSetLater)
{
    // With no shared jumper, a click has nowhere to go.
    TerminalJumper::setShared(nullptr);
    JumpPill pill(JumpRequest{});
    pill.click();

    // The click was dropped, not kept for later; the jumper is looked up at each click.
    RecordingJumper jumper;
    // Running queued events shows that no deferred copy of the first click reaches the new jumper.
    QCoreApplication::processEvents();
    EXPECT_TRUE(jumper.started.empty());
    pill.click();
    EXPECT_EQ(jumper.started.size(), 1u);
}

TEST_F(ControlWidgetsTest, TerminalIconTriesIdsInOrderAndCachesOnlyFinds)
{
    catalog.install(QStringLiteral("dev.warp.Warp"), solidIcon(Qt::red));
    {
        TerminalIcon icon(QStringLiteral("Warp"));
        EXPECT_TRUE(icon.hasIcon());
        EXPECT_EQ(corvelle::testing::shownToolTip(icon.toolTip()), QStringLiteral("Warp"));
        EXPECT_EQ(icon.sizeHint(), QSize(16, 16));
    }
    // For "Warp" the catalog is asked for the Stable id first, then the plain one, where the find
    // ends the search.
    EXPECT_EQ(catalog.lookups(),
              (QStringList{QStringLiteral("dev.warp.Warp-Stable"), QStringLiteral("dev.warp.Warp")}));

    // A cached icon stays even when the application goes.
    catalog.remove(QStringLiteral("dev.warp.Warp"));
    EXPECT_FALSE(TerminalIcon::icon(QStringLiteral("Warp")).isNull());
    // There are still two lookups, because the cached icon answered without asking the catalog.
    EXPECT_EQ(catalog.lookups().size(), 2);

    // A miss is asked again next time, so an application installed later is found.
    EXPECT_TRUE(TerminalIcon::icon(QStringLiteral("kitty")).isNull());
    catalog.install(QStringLiteral("kitty"), solidIcon(Qt::blue));
    // The miss for kitty was not cached, so the next call asks again and finds the new entry.
    EXPECT_FALSE(TerminalIcon::icon(QStringLiteral("kitty")).isNull());
}

TEST_F(ControlWidgetsTest, UnknownTerminalsShowABadgeWithTheirName)
{
    catalog.install(QStringLiteral("com.googlecode.iterm2"), solidIcon(Qt::green));
    // Names are matched exactly, so a trailing space or other capitals miss. iTerm2 gets a badge
    // even with the iterm2 entry installed, and so does an empty name.
    for (const QString& name : {QStringLiteral("iTerm2"),
                                QStringLiteral("tmux"),
                                QStringLiteral("kitty "),
                                QStringLiteral("KITTY"),
                                QString()}) {
        SCOPED_TRACE(name.toStdString());
        TerminalIcon icon(name);
        EXPECT_FALSE(icon.hasIcon());
        EXPECT_TRUE(icon.toolTip().isEmpty());
        auto* badge = icon.findChild<SideBadge*>();
        ASSERT_NE(badge, nullptr);
        // The badge shows the name as given, with no icon and no tooltip.
        EXPECT_EQ(badge->text(), name);
    }
    // Every control character of the shared rule becomes a space: the badge stays one line.
    const QString controls =
        QStringLiteral("a\nb\tc") + QChar(0x7f) + QChar(0x85) + QChar(0x2028) + QStringLiteral("d") + QChar(0x2029);
    // Each of \n, \t, 0x7f, 0x85, 0x2028 and 0x2029 becomes one space. That gives one space each
    // between a, b and c, three between c and d, and one after d.
    EXPECT_EQ(SideBadge(controls).text(), QStringLiteral("a b c   d "));
    // An empty name is still a capsule with its padding.
    SideBadge empty{QString()};
    // Padding alone keeps an empty badge at least 14 wide and more than 5 high.
    EXPECT_GE(empty.sizeHint().width(), 14);
    EXPECT_GT(empty.sizeHint().height(), 5);
}

TEST_F(ControlWidgetsTest, XtermIconComesFromItsDesktopEntry)
{
    // This test uses the system's desktop entries in place of the recording catalog, so it needs
    // xterm installed.
    AppCatalog::setShared(nullptr);
    XdgAppCatalog system;
    auto entry = system.application(QStringLiteral("debian-xterm"));
    ASSERT_TRUE(entry) << "xterm's desktop entry is not installed";
    EXPECT_EQ(entry->iconName, QStringLiteral("mini.xterm"));

    TerminalIcon icon(QStringLiteral("xterm"));
    ASSERT_TRUE(icon.hasIcon());
    QImage image = TerminalIcon::icon(QStringLiteral("xterm")).pixmap(16, 16).toImage();
    // More than 20 inked pixels at 16 × 16 shows that the named icon draws something.
    EXPECT_GT(inkedPixels(image), 20);

    TerminalIcon unknown(QStringLiteral("no-such-terminal"));
    EXPECT_FALSE(unknown.hasIcon());
    EXPECT_NE(unknown.findChild<SideBadge*>(), nullptr);
}

TEST_F(ControlWidgetsTest, PillClusterBuildsItsParts)
{
    RecordingJumper jumper;
    JumpRequest request;
    request.terminal = "";
    // An empty but present terminal name adds a TerminalIcon holding a SideBadge, and showJump
    // adds the jump pill.
    PillCluster withBadge(QStringLiteral("claude"), request, true, std::nullopt);
    EXPECT_NE(withBadge.findChild<SideBadge*>(), nullptr);
    EXPECT_NE(withBadge.findChild<JumpPill*>(), nullptr);

    PillCluster empty(QStringLiteral("claude"), JumpRequest{}, false, std::nullopt);
    // With no terminal, no jump and no age, the cluster has no child widgets but still keeps its
    // source.
    EXPECT_TRUE(empty.findChildren<QWidget*>().isEmpty());
    EXPECT_EQ(empty.source(), QStringLiteral("claude"));
}

TEST_F(ControlWidgetsTest, ButtonsRunTheirActionAndDimWhilePressed)
{
    int runs = 0;
    SessionTimelineButton timeline([&] { ++runs; });
    EXPECT_EQ(timeline.toolTip(), QStringLiteral("Activity timeline"));
    EXPECT_EQ(timeline.accessibleName(), QStringLiteral("Activity timeline for this session"));
    timeline.click();
    EXPECT_EQ(runs, 1);

    WideButton primary(QStringLiteral("Allow"), WideButton::Kind::primary, QStringLiteral("^A"), [&] { ++runs; });
    primary.resize(300, primary.sizeHint().height());
    primary.click();
    EXPECT_EQ(runs, 2);

    // Pressed, only the black title dims to 60 %: the white fill stays as it is.
    struct Look
    {
        int fillAlpha;
        int darkestTitle;
    };
    // Renders the button into a transparent image. The fill's alpha is read near the left edge at
    // mid-height, and the title's darkest green value is read over the middle half of the width.
    auto look = [&] {
        QImage image(primary.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        primary.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x)
                darkest = std::min(darkest, qGreen(image.pixel(x, y)));
        return Look{qAlpha(image.pixel(20, image.height() / 2)), darkest};
    };
    const Look up = look();
    EXPECT_EQ(up.fillAlpha, 255);
    EXPECT_LT(up.darkestTitle, 40);
    primary.setDown(true);
    const Look down = look();
    EXPECT_EQ(down.fillAlpha, 255);
    // A title at 60 % opacity over white lightens toward 255: a darkest value of 20 becomes 255 −
    // 0.6 × 235 = 114, within 8.
    EXPECT_NEAR(down.darkestTitle, 255 - 0.6 * (255 - up.darkestTitle), 8);
}

TEST(WideButtonPlacement, TitleAndHintAreCentredTogether)
{
    struct Case
    {
        const char* name;
        double width;
        double title;
        std::optional<double> hint;
        WideButton::Placement expected;
    };
    // Placement uses an inset of 12 and a gap of 6. A lone title is centred: (200 − 60) / 2 = 70.
    // If title and hint exceed the width less the insets (100 − 24 = 76 < 90), a title that fits
    // is centred alone. A wider title is cut to 100 − 24 − 6 − 24 = 46 with the hint at 12 + 46 +
    // 6 = 64. A cut below zero gives a title width of 0 and a hint at 18.
    const Case cases[] = {
        // 60 + 6 + 24 = 90 wide, centred in 200: from 55.
        {"both fit", 200, 60, 24, {55, 60, std::optional<double>(121)}},
        {"no hint", 200, 60, std::nullopt, {70, 60, std::nullopt}},
        {"exactly room for both", 114, 60, 24, {12, 60, std::optional<double>(78)}},
        {"no room for the hint: the title alone", 100, 60, 24, {20, 60, std::nullopt}},
        {"the title is cut and keeps the hint", 100, 120, 24, {12, 46, std::optional<double>(64)}},
        {"nothing left for the title", 30, 120, 24, {12, 0, std::optional<double>(18)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WideButton::Placement placed = WideButton::place(c.width, c.title, c.hint);
        EXPECT_DOUBLE_EQ(placed.titleLeft, c.expected.titleLeft);
        EXPECT_DOUBLE_EQ(placed.titleWidth, c.expected.titleWidth);
        // hintLeft is an optional compared whole, so a dropped hint must be nullopt.
        EXPECT_EQ(placed.hintLeft, c.expected.hintLeft);
    }
}

TEST_F(ControlWidgetsTest, LongTitleStaysOneLineAndCentredBesideTheHint)
{
    const QString title = QStringLiteral("Bypass permissions for the whole of this very long session");
    for (bool withHint : {false, true}) {
        SCOPED_TRACE(withHint);
        WideButton button(title,
                          WideButton::Kind::danger,
                          withHint ? std::optional<QString>(QStringLiteral("^B")) : std::nullopt,
                          {});
        // The height is taken once so a later check can show that a long title does not make the
        // button taller.
        const int height = button.sizeHint().height();
        button.resize(200, height);
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The title is drawn in full white on red; the hint at half opacity is pinker, so only
        // the title's pixels pass this test.
        int left = image.width();
        int right = -1;
        int top = image.height();
        int bottom = -1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                // Only pixels high in both green and blue are near white, which on the red fill
                // means the title.
                if (qGreen(pixel) > 200 && qBlue(pixel) > 200) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        ASSERT_GE(right, 0);
        // One line: the ink fits in the button's single text line.
        EXPECT_LT(bottom - top, height - 8);
        EXPECT_EQ(button.sizeHint().height(), height);
        if (withHint) {
            // Cut title and hint fill the button together: the title starts at the inset and
            // stops short of the hint.
            EXPECT_NEAR(left, 12, 3);
            // The title's ink must end before the right inset, the gap and at least 10 pixels of
            // hint.
            EXPECT_LT(right, image.width() - 12 - 6 - 10);
        } else {
            // Without a hint, the cut title's ink is centred in the button.
            EXPECT_NEAR((left + right) / 2.0, image.width() / 2.0, 3.0);
        }
    }
}

} // namespace
