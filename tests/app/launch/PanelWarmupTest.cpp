#include "app/launch/PanelWarmup.h"

#include "app/services/FileThreads.h"
#include "app/services/PendingApproval.h"
#include "app/views/ApprovalCard.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QSet>
#include <QWidget>

#include <memory>

using namespace corvelle;
using corvelle::testing::spinUntil;

namespace
{

/// Counts every widget that is shown as a window or gets a native window.
class WindowWatch final : public QObject
{
public:
    WindowWatch()
    {
        qApp->installEventFilter(this);
    }
    ~WindowWatch() override
    {
        qApp->removeEventFilter(this);
    }
    int shown = 0;
    int native = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && event->type() == QEvent::Show && widget->isWindow())
            ++shown;
        if (widget && event->type() == QEvent::WinIdChange)
            ++native;
        return false;
    }
};

QSet<QWidget*> topLevels()
{
    const auto list = QApplication::topLevelWidgets();
    return QSet<QWidget*>(list.begin(), list.end());
}

bool fileThreadsIdle()
{
    return FileThreads::shared().waitForIdle(std::chrono::seconds(30));
}

} // namespace

// What the warm-up draws is drawn offscreen and thrown away: it may never put a window on the
// screen, make a native window, or leave a widget behind.
TEST(PanelWarmupTest, StepsDrawNothingOnScreenAndLeaveNothingBehind)
{
    PanelWarmup::loadFonts();
    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        const QSet<QWidget*> before = topLevels();
        WindowWatch watch;
        const auto steps = PanelWarmup::steps(ratio);
        ASSERT_FALSE(steps.empty());
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name.toStdString());
            step.run();
            EXPECT_EQ(watch.shown, 0);
            EXPECT_EQ(watch.native, 0);
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(topLevels(), before);
    }
}

// The picture is the widget's, at the screen's pixel ratio: a card drawn there loads what its
// paint on the panel would.
TEST(PanelWarmupTest, DrawPaintsTheWidgetAtThePixelRatio)
{
    CVInbound message = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
    message.tool = "Bash";
    message.detail = "npm test";
    PendingApproval approval{"card", message, {}, 0};
    ApprovalCard card(approval, ApprovalCard::Actions{}, {approval.id});
    // The card keeps its own width; its height is the one for that width.
    const QImage image = PanelWarmup::draw(card, 2.0, 700);
    ASSERT_TRUE(card.hasHeightForWidth());
    EXPECT_EQ(card.height(), card.heightForWidth(card.width()));
    EXPECT_EQ(image.size(), card.size() * 2);
    EXPECT_EQ(image.devicePixelRatio(), 2.0);
    EXPECT_FALSE(card.isVisible());
    int painted = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            painted += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    EXPECT_GT(painted, 0) << "the card drew nothing";
}

TEST(PanelWarmupTest, StartRunsToTheEndOnceAndStopsWithItsContext)
{
    {
        SCOPED_TRACE("context kept");
        QObject context;
        int done = 0;
        PanelWarmup::start(&context, 1.0, [&done] { ++done; });
        ASSERT_TRUE(spinUntil([&] { return done > 0; }, std::chrono::seconds(60)));
        // Nothing is scheduled after the end.
        ASSERT_TRUE(fileThreadsIdle());
        QCoreApplication::processEvents();
        EXPECT_EQ(done, 1);
    }
    {
        SCOPED_TRACE("context gone at once");
        int done = 0;
        auto context = std::make_unique<QObject>();
        PanelWarmup::start(context.get(), 1.0, [&done] { ++done; });
        context.reset();
        ASSERT_TRUE(fileThreadsIdle());
        spinUntil([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_EQ(done, 0);
    }
}
