// The settings window: one window for the run, a sidebar that selects every pane, and panes
// rebuilt from the stored settings each time they are selected.
#include "app/settings/SettingsWindow.h"

#include "app/kit/KeptWindow.h"
#include "app/kit/ScrollCue.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/settings/DisplayPane.h"
#include "app/settings/NotificationsPane.h"
#include "app/settings/PaneHeader.h"
#include "app/settings/SecondsField.h"
#include "app/settings/SettingRow.h"
#include "app/settings/SettingsRoot.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

class SettingsWindowTest : public ::testing::Test
{
protected:
    ~SettingsWindowTest() override
    {
        SettingsWindow::reset();
    }

    TempHome m_home;
};

TEST_F(SettingsWindowTest, ShowMakesOneWindowAndASecondShowRaisesIt)
{
    EXPECT_EQ(SettingsWindow::window(), nullptr);
    SettingsWindow::show();
    SettingsRoot* window = SettingsWindow::window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->windowTitle(), "Corvelle Settings");
    EXPECT_EQ(window->size(), QSize(760, 600));
    EXPECT_EQ(window->selected(), Pane::general);

    window->sidebarButton(Pane::display)->click();
    window->close();
    EXPECT_FALSE(window->isVisible());
    SettingsWindow::show();
    EXPECT_EQ(SettingsWindow::window(), window);
    EXPECT_TRUE(window->isVisible());
    // The pane that was shown before closing is shown again.
    EXPECT_EQ(window->selected(), Pane::display);

    int windows = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        windows += qobject_cast<SettingsRoot*>(top) ? 1 : 0;
    EXPECT_EQ(windows, 1);
}

TEST_F(SettingsWindowTest, AClosedWindowOpensAgainAtTheNewTextScaleOnItsPane)
{
    SettingsWindow::show();
    QPointer<SettingsRoot> first = SettingsWindow::window();
    ASSERT_TRUE(first);
    const QFont before = first->sidebarButton(Pane::display)->findChild<QLabel*>()->font();
    first->sidebarButton(Pane::display)->click();

    // While it is open, a change of the text scale leaves the window in place.
    Defaults::shared().set("contentScale", 1.6);
    SettingsWindow::show();
    EXPECT_EQ(SettingsWindow::window(), first.data());

    // Closed and opened again, it is built at the new scale, on the pane it showed.
    first->close();
    SettingsWindow::show();
    SettingsRoot* again = SettingsWindow::window();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(first.isNull()) << "the old window is gone, not left hidden";
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(again->selected(), Pane::display);
    EXPECT_GT(again->sidebarButton(Pane::display)->findChild<QLabel*>()->font().pointSizeF(), before.pointSizeF());

    // Unchanged, closing and opening keeps the very same window.
    again->close();
    SettingsWindow::show();
    EXPECT_EQ(SettingsWindow::window(), again);
}

// What a window shows of the text size: the sidebar's pane titles, the pane header's title and a
// row's label, and the window's minimum size.
struct Measures
{
    double sidebarTitle = 0;
    double paneTitle = 0;
    double rowLabel = 0;
    QSize minimum;
};

Measures measure(const SettingsRoot& root)
{
    Measures found;
    found.sidebarTitle = root.sidebarButton(Pane::general)->findChild<QLabel*>()->font().pointSizeF();
    const QList<PaneHeader*> headers = root.findChildren<PaneHeader*>();
    if (headers.size() == 1)
        found.paneTitle = headers.front()->title()->font().pointSizeF();
    const QList<SettingRow*> rows = root.findChildren<SettingRow*>();
    if (!rows.isEmpty())
        found.rowLabel = rows.front()->label()->font().pointSizeF();
    found.minimum = root.minimumSize();
    return found;
}

TEST_F(SettingsWindowTest, TheOpenWindowFollowsANewTextSizeAtOnce)
{
    // A size chosen in the open window's own Display pane reaches the whole window at once: the
    // same window, on the same pane, with every text and its size as a window built at that size.
    struct Case
    {
        double from;
        int item;
        double to;
    };
    // An item of -1: the size is written elsewhere (another copy of the settings, the client).
    for (const Case& c : {Case{1.0, 4, 1.5}, Case{1.5, 0, 0.9}, Case{1.0, -1, 1.6}}) {
        SCOPED_TRACE(c.to);
        Defaults::shared().set("contentScale", c.from);
        SettingsWindow::show();
        SettingsRoot* window = SettingsWindow::window();
        ASSERT_NE(window, nullptr);
        window->sidebarButton(Pane::display)->click();
        const Measures before = measure(*window);

        if (c.item >= 0) {
            QComboBox* menu = window->findChild<QComboBox*>(CVSettings::contentScale.key);
            ASSERT_NE(menu, nullptr);
            ASSERT_EQ(menu->itemData(c.item).toDouble(), c.to);
            menu->activated(c.item);
        } else {
            Defaults::shared().set("contentScale", c.to);
        }
        // What was built at the old size goes once the menu's handler has returned.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        EXPECT_EQ(SettingsWindow::window(), window);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->selected(), Pane::display);
        EXPECT_EQ(window->findChildren<PaneHeader*>().size(), 1) << "parts of the old size are left";
        SettingsRoot fresh{PaneServices{}};
        // Fitted to the same screen as the open window was when it opened.
        fresh.fitTo(openingScreenArea());
        fresh.select(Pane::display);
        const Measures now = measure(*window);
        const Measures wanted = measure(fresh);
        EXPECT_NE(now.sidebarTitle, before.sidebarTitle);
        EXPECT_EQ(now.sidebarTitle, wanted.sidebarTitle);
        EXPECT_EQ(now.paneTitle, wanted.paneTitle);
        EXPECT_EQ(now.rowLabel, wanted.rowLabel);
        EXPECT_EQ(now.minimum, wanted.minimum);
        EXPECT_EQ(window->size(), wanted.minimum);
        SettingsWindow::reset();
    }
}

// A window left in the screen's bottom corner and grown by a larger text size comes back onto
// the screen whole, and its page opens where it stood, not back at its top.
TEST_F(SettingsWindowTest, AWindowGrownByALargerTextSizeStaysOnItsScreenAtItsPlaceInThePage)
{
    Defaults::shared().set("contentScale", 0.9);
    SettingsWindow::show();
    SettingsRoot* window = SettingsWindow::window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->sidebarButton(Pane::display)->click();
    const QRect area = screenAreaOf(*window);
    ASSERT_FALSE(area.isEmpty());
    const QRect frame = window->frameGeometry();
    window->move(window->pos() + (area.bottomRight() - frame.bottomRight()));
    ASSERT_TRUE(area.contains(window->frameGeometry()));
    QCoreApplication::processEvents();
    QScrollBar* bar = window->findChild<QScrollArea*>(QStringLiteral("paneScroll"))->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "the pane does not scroll on this screen";
    bar->setValue(bar->maximum() / 2);
    const QSize before = window->size();
    const double place = double(bar->value()) / bar->maximum();

    Defaults::shared().set("contentScale", 1.6);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The new parts show a turn of the event loop later, and take their places in the turns after.
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    EXPECT_GT(window->height(), before.height());
    EXPECT_TRUE(area.contains(window->frameGeometry()))
        << "grown past the screen: " << window->frameGeometry().y() << "+" << window->frameGeometry().height();
    bar = window->findChild<QScrollArea*>(QStringLiteral("paneScroll"))->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_NEAR(double(bar->value()) / bar->maximum(), place, 0.1) << "the page went elsewhere";
}

TEST_F(SettingsWindowTest, AWindowFittedToAShortScreenStaysFittedAtANewTextSize)
{
    SettingsRoot root{PaneServices{}};
    const QRect shortScreen(0, 0, 800, 450);
    root.fitTo(shortScreen);
    const QSize fitted = root.size();
    ASSERT_LE(fitted.height(), 450);
    Defaults::shared().set("contentScale", 1.6);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(root.size(), fittedWindowSize(SettingsRoot{PaneServices{}}.size(), shortScreen));
    EXPECT_LE(root.height(), 450);
}

// Where a short screen cuts the sidebar or the pane, the cut edge says in words what lies below:
// the fade alone is lost on the dark window, or falls on the space between cards.
TEST_F(SettingsWindowTest, ACutSidebarOrPaneSaysWhatLiesBelow)
{
    Defaults::shared().set("contentScale", 1.6);
    SettingsRoot root{PaneServices{}};
    root.fitTo(QRect(0, 0, 800, 450));
    root.select(Pane::shortcuts);
    root.show();
    auto* pane = root.findChild<QScrollArea*>(QStringLiteral("paneScroll"));
    QScrollArea* sidebar = nullptr;
    for (QScrollArea* area : root.findChildren<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly))
        if (area != pane)
            sidebar = area;
    ASSERT_TRUE(pane && sidebar);
    ASSERT_TRUE(spinUntil([&] { return ScrollCue::showsBelow(pane) && ScrollCue::showsBelow(sidebar); }));

    // Every pane button the sidebar's bottom edge cuts is counted.
    int cut = 0;
    for (const Pane each : Panes::all()) {
        const QAbstractButton* button = root.sidebarButton(each);
        if (button->mapTo(sidebar->viewport(), QPoint(0, button->height())).y() > sidebar->viewport()->height())
            ++cut;
    }
    ASSERT_GT(cut, 0);
    EXPECT_EQ(ScrollCue::wordsBelow(sidebar), SettingsRoot::wordsBelow(cut, "pane", "panes"));
    EXPECT_FALSE(ScrollCue::wordsBelow(pane).isEmpty());
    EXPECT_TRUE(ScrollCue::wordsAbove(pane).isEmpty()) << "nothing lies above the pane's top";

    EXPECT_TRUE(ScrollCue::wordsAbove(sidebar).isEmpty());

    // Scrolled to its end, nothing is cut below and nothing is said there; what went above is.
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
    EXPECT_FALSE(ScrollCue::showsBelow(pane));
    EXPECT_TRUE(ScrollCue::wordsBelow(pane).isEmpty());
    EXPECT_FALSE(ScrollCue::wordsAbove(pane).isEmpty());

    // So with the sidebar: every pane button its top edge, or the words written there, cuts.
    sidebar->verticalScrollBar()->setValue(sidebar->verticalScrollBar()->maximum());
    EXPECT_TRUE(ScrollCue::wordsBelow(sidebar).isEmpty());
    const int top = ScrollCue::shownTop(sidebar);
    int above = 0;
    for (const Pane each : Panes::all())
        if (root.sidebarButton(each)->mapTo(sidebar->viewport(), QPoint(0, 0)).y() < top)
            ++above;
    ASSERT_GT(above, 0);
    EXPECT_EQ(ScrollCue::wordsAbove(sidebar),
              QStringLiteral("%1 more %2 above").arg(above).arg(above == 1 ? "pane" : "panes"));
}

TEST(SettingsRootWords, SayHowManyThingsLieBelowOrThatMoreFollows)
{
    struct Case
    {
        int hidden;
        const char* words;
    };
    const Case cases[] = {{0, "More below"}, {1, "1 more section below"}, {4, "4 more sections below"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hidden);
        EXPECT_EQ(SettingsRoot::wordsBelow(c.hidden, "section", "sections"), QString::fromUtf8(c.words));
    }
}

TEST_F(SettingsWindowTest, EverySidebarButtonSelectsItsPane)
{
    SettingsWindow::show();
    SettingsRoot* window = SettingsWindow::window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    for (Pane pane : Panes::all()) {
        SCOPED_TRACE(Panes::title(pane).toStdString());
        QAbstractButton* button = window->sidebarButton(pane);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible());
        button->click();
        EXPECT_EQ(window->selected(), pane);
        ASSERT_NE(window->findChild<PaneHeader*>(QStringLiteral("paneHeader")), nullptr);
        EXPECT_EQ(window->findChild<PaneHeader*>(QStringLiteral("paneHeader"))->title()->text(), Panes::title(pane));
        for (Pane other : Panes::all())
            EXPECT_EQ(window->sidebarButton(other)->isChecked(), other == pane);
    }
    window->sidebarButton(Pane::notifications)->click();
    EXPECT_NE(qobject_cast<NotificationsPane*>(window->findChild<QWidget*>(QStringLiteral("paneContent"))), nullptr);
    window->sidebarButton(Pane::display)->click();
    EXPECT_NE(qobject_cast<DisplayPane*>(window->findChild<QWidget*>(QStringLiteral("paneContent"))), nullptr);
}

TEST_F(SettingsWindowTest, SelectingAPaneAgainRereadsTheSettings)
{
    SettingsWindow::show();
    SettingsRoot* window = SettingsWindow::window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->sidebarButton(Pane::notifications)->click();
    auto* pane = qobject_cast<NotificationsPane*>(window->findChild<QWidget*>(QStringLiteral("paneContent")));
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->findChild<SecondsField*>(CVSettings::escalationSeconds.key)->field()->text(), "120");

    // A change made elsewhere is not followed by the pane while it stays built…
    Defaults::shared().set("escalationSeconds", qint64(30));
    EXPECT_EQ(pane->findChild<SecondsField*>(CVSettings::escalationSeconds.key)->field()->text(), "120");
    // …and is read when the pane is built again.
    window->sidebarButton(Pane::display)->click();
    window->sidebarButton(Pane::notifications)->click();
    pane = qobject_cast<NotificationsPane*>(window->findChild<QWidget*>(QStringLiteral("paneContent")));
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->findChild<SecondsField*>(CVSettings::escalationSeconds.key)->field()->text(), "30");
}

TEST_F(SettingsWindowTest, EveryPanesItemsAreTwentyPointsApart)
{
    SettingsRoot root{PaneServices{}};
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    for (Pane pane : Panes::all()) {
        SCOPED_TRACE(Panes::title(pane).toStdString());
        root.select(pane);
        QApplication::processEvents();
        QWidget* content = root.findChild<QWidget*>(QStringLiteral("paneContent"));
        ASSERT_NE(content, nullptr);
        ASSERT_NE(content->layout(), nullptr);
        // The pane's own items (cards, and the SSH and About panes' boxes above them), top to bottom.
        std::vector<QRect> items;
        for (int i = 0; i < content->layout()->count(); ++i) {
            QWidget* item = content->layout()->itemAt(i)->widget();
            if (item && item->isVisible())
                items.push_back(item->geometry());
        }
        ASSERT_GE(items.size(), 1u);
        for (std::size_t i = 1; i < items.size(); ++i)
            EXPECT_EQ(items[i].top() - items[i - 1].bottom() - 1, 20) << "after item " << i - 1;
    }
}

TEST_F(SettingsWindowTest, GroupHeadingsAndTitlesFollowTheTextScale)
{
    struct Case
    {
        std::optional<double> scale;
        double heading;
        double title;
    };
    for (const Case& c : {Case{std::nullopt, 9.5, 12.5},
                          Case{1.5, 14.5, 19},
                          Case{1.6, 15, 20},
                          Case{0.5, 7.5, 10},
                          Case{0, 9.5, 12.5}}) {
        SCOPED_TRACE(c.scale.value_or(-99));
        if (c.scale)
            Defaults::shared().set("contentScale", *c.scale);
        SettingsRoot root{PaneServices{}};
        QLabel* advanced = nullptr;
        QLabel* general = nullptr;
        for (QLabel* label : root.findChildren<QLabel*>()) {
            if (label->text() == "ADVANCED")
                advanced = label;
            if (label->text() == "General" && label->parentWidget() == root.sidebarButton(Pane::general))
                general = label;
        }
        ASSERT_NE(advanced, nullptr);
        ASSERT_NE(general, nullptr);
        const double heading = advanced->font().pointSizeF() * advanced->logicalDpiY() / 72.0;
        const double title = general->font().pointSizeF() * general->logicalDpiY() / 72.0;
        EXPECT_NEAR(heading, c.heading, 0.01);
        EXPECT_NEAR(title, c.title, 0.01);
    }
}

} // namespace
