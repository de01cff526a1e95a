// The panel window's placement and views, offscreen: where each state puts the window, which
// views it holds, and what it reports.
#include "app/panel/NotchWindowPresenter.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QSignalSpy>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

/// Builders that count their calls and give views of set sizes.
struct CountingContent
{
    // Counts of builder calls, which the tests check to show that views are built once and then
    // kept.
    int expandedBuilt = 0;
    int sidesBuilt = 0;
    // The expanded view's size hint. Its height of 240 is the body height added under the bar or
    // notch in each expected frame.
    QSize expandedHint{500, 240};
    // This is a QPointer, so it turns null if the presenter deletes the view it was handed.
    QPointer<QWidget> lastExpanded;

    PanelContent content()
    {
        PanelContent content = PanelContent::blank();
        // The hint is copied into `blank` here, so changing expandedHint after content() is called
        // has no effect on the builders.
        const auto blank = PanelContent::blank(expandedHint, QSize(64, 20));
        content.expanded = [this, blank](QWidget* parent) {
            ++expandedBuilt;
            // The builder records the widget it hands out, so a test can reach the very view the
            // presenter holds.
            lastExpanded = blank.expanded(parent);
            return lastExpanded.data();
        };
        content.compactLeading = [this, blank](QWidget* parent) {
            ++sidesBuilt;
            return blank.compactLeading(parent);
        };
        content.compactTrailing = [this, blank](QWidget* parent) {
            ++sidesBuilt;
            return blank.compactTrailing(parent);
        };
        return content;
    }
};

TEST(NotchWindowPresenterTest, PlacesEachStateAtTheTopCentreOfTheGivenScreen)
{
    TempHome home;
    CountingContent counting;
    NotchWindowPresenter presenter(counting.content());
    presenter.setTransitions(PanelTransitions{}); // no motion: the frame is final at once
    EXPECT_EQ(presenter.window(), nullptr) << "no window before the first show";

    // The last two numbers are the notch height and width. A plain screen has 0 for both and gets
    // the virtual 32-pixel bar.
    const ScreenInfo plain{QStringLiteral("DP-1"), QRect(0, 0, 1280, 800), 0, 0};
    const ScreenInfo notched{QStringLiteral("eDP-1"), QRect(1280, 0, 1512, 982), 38, 200};
    QSignalSpy changes(&presenter, &NotchPresenter::changed);

    struct Step
    {
        const char* name;
        bool expand;
        ScreenInfo screen;
        QRect frame;
    };
    for (const Step& s : {
             // Compact width is 64 + 120 + 64 = 248. Centred on 1280 it starts at 516; around the
             // 200 notch it is 328 wide and 38 high, starting at 1280 + 592.
             Step{"compact, virtual gap", false, plain, QRect(640 - (64 + 120 + 64) / 2, 0, 248, 32)},
             Step{"compact around a notch", false, notched, QRect(1280 + (1512 - 328) / 2, 0, 328, 38)},
             Step{"expanded below the notch", true, notched, QRect(1280 + (1512 - 620) / 2, 0, 620, 38 + 240)},
             Step{"expanded, virtual bar", true, plain, QRect((1280 - 620) / 2, 0, 620, 32 + 240)},
         }) {
        SCOPED_TRACE(s.name);
        s.expand ? presenter.expand(s.screen) : presenter.compact(s.screen);
        ASSERT_NE(presenter.window(), nullptr);
        EXPECT_TRUE(presenter.window()->isVisible());
        EXPECT_EQ(presenter.window()->geometry(), s.frame);
        // QRect::bottomRight is the last pixel inside, so one step past it on both axes lies just
        // outside the window.
        EXPECT_TRUE(presenter.windowContains(s.frame.center()));
        EXPECT_FALSE(presenter.windowContains(s.frame.bottomRight() + QPoint(1, 1)));
    }
    // The count is one leading and one trailing view, although the steps show compact on two
    // screens.
    EXPECT_EQ(counting.sidesBuilt, 2) << "the compact views are built once";
    EXPECT_EQ(counting.expandedBuilt, 1);
    // The four steps run compact, compact, expand, expand, and only a change of state is
    // signalled, not a new screen.
    EXPECT_EQ(changes.count(), 2) << "compact, then expanded";

    // The setting's width, capped by the screen.
    CVSettings::d().set(CVSettings::panelWidth.key, qint64(900));
    presenter.compact(plain);
    presenter.expand(plain);
    // 900 is under the plain screen's 1280, so the setting is taken as it stands.
    EXPECT_EQ(presenter.window()->geometry().width(), 900);
    EXPECT_EQ(counting.expandedBuilt, 1) << "the expanded view is kept across collapse and expand";
    EXPECT_EQ(counting.sidesBuilt, 2) << "and so are the compact views";

    presenter.hide();
    EXPECT_FALSE(presenter.window()->isVisible());
    // Once hidden, a point that lay inside the earlier frame no longer counts as inside.
    EXPECT_FALSE(presenter.windowContains(QPoint(640, 10)));
    EXPECT_EQ(presenter.state(), NotchWindowPresenter::State::hidden);
}

TEST(NotchWindowPresenterTest, HangsFromTheTopOfTheWorkArea)
{
    TempHome home;
    CountingContent counting;
    NotchWindowPresenter presenter(counting.content());
    presenter.setTransitions(PanelTransitions{});
    const QRect frame(0, 0, 1280, 800);
    struct Case
    {
        const char* name;
        QRect workArea;
        bool expand;
        QRect expected;
    };
    for (const Case& c : {
             // An empty work area falls back to the screen's full frame.
             Case{"no work area known: the whole screen", QRect(), false, QRect((1280 - 248) / 2, 0, 248, 32)},
             Case{"a bar across the top", QRect(0, 28, 1280, 772), false, QRect((1280 - 248) / 2, 28, 248, 32)},
             Case{"expanded below the bar", QRect(0, 28, 1280, 772), true, QRect((1280 - 620) / 2, 28, 620, 32 + 240)},
             // Centred in what the bars leave free, not on the screen.
             Case{"and a dock on the left",
                  QRect(64, 40, 1216, 760),
                  true,
                  QRect(64 + (1216 - 620) / 2, 40, 620, 32 + 240)},
             // The body stays within most of the free height.
             Case{"a short work area", QRect(0, 500, 1280, 200), true, QRect((1280 - 620) / 2, 500, 620, 32 + 160)},
         }) {
        SCOPED_TRACE(c.name);
        // The fifth field is the work area. Placement takes its top and its horizontal centre from
        // it.
        const ScreenInfo screen{QStringLiteral("DP-1"), frame, 0, 0, c.workArea};
        c.expand ? presenter.expand(screen) : presenter.compact(screen);
        EXPECT_EQ(presenter.window()->geometry(), c.expected);
    }
}

TEST(NotchWindowPresenterTest, ReportsThePointerEnteringAndLeaving)
{
    TempHome home;
    NotchWindowPresenter presenter(PanelContent::blank());
    presenter.compact(ScreenInfo{QStringLiteral("DP-1"), QRect(0, 0, 1280, 800), 0, 0});
    QSignalSpy changes(&presenter, &NotchPresenter::changed);
    // The arguments are the local, scene and global positions, which only need to lie on the
    // window.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(605, 5));
    QApplication::sendEvent(presenter.window(), &enter);
    EXPECT_TRUE(presenter.hovering());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(presenter.window(), &leave);
    EXPECT_FALSE(presenter.hovering());
    // One change is signalled for entering and one for leaving.
    EXPECT_EQ(changes.count(), 2);
}

} // namespace
