// A wheel turned over the settings window scrolls its page and sets nothing: the sliders,
// drop-downs and number fields it passes over take it only once the user gave them the keyboard.
#include "app/kit/WheelGuard.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/settings/Pane.h"
#include "app/settings/SettingsRoot.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <string>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

/// One notch of the wheel at `globalPoint` over `window`, delivered as the window system delivers
/// it: to the deepest widget under the point, as a spontaneous event that Qt hands on to the
/// widgets around it while each ignores it.
void turnWheel(QWidget& window, QPoint globalPoint, int notches)
{
    QWidget* target = window.childAt(window.mapFromGlobal(globalPoint));
    if (!target)
        target = &window;
    QWheelEvent wheel(QPointF(target->mapFromGlobal(globalPoint)),
                      QPointF(globalPoint),
                      QPoint(),
                      QPoint(0, 120 * notches),
                      Qt::NoButton,
                      Qt::NoModifier,
                      Qt::NoScrollPhase,
                      false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    QApplication::instance()->notify(target, &wheel);
}

/// What a control shows of its value.
QString valueOf(const QWidget* control)
{
    if (const auto* slider = qobject_cast<const QAbstractSlider*>(control))
        return QString::number(slider->value());
    if (const auto* menu = qobject_cast<const QComboBox*>(control))
        return QString::number(menu->currentIndex());
    if (const auto* field = qobject_cast<const QAbstractSpinBox*>(control))
        return field->text();
    return {};
}

/// Lets the parts of a pane just built show and take their places: each shown part asks for a
/// layout only once it shows, a turn of the event loop later.
void settle()
{
    for (int round = 0; round < 20; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

std::string storedSettings()
{
    Defaults::shared().sync();
    QFile file(Defaults::shared().filePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(no file)");
}

class SettingsWheelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WheelGuard::install();
        // Large text on a short screen: every pane is taller than the window and scrolls.
        Defaults::shared().set(CVSettings::contentScale.key, 1.6);
        m_window = std::make_unique<SettingsRoot>(PaneServices{});
        m_window->fitTo(QRect(0, 0, 800, 450));
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        // Active, as under the user's pointer: a control the wheel handed the keyboard would show it.
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
        m_page = m_window->findChild<QScrollArea*>(QStringLiteral("paneScroll"));
        ASSERT_NE(m_page, nullptr);
    }

    /// The controls of the shown pane that a wheel would set.
    QList<QWidget*> wheelControls() const
    {
        QList<QWidget*> found;
        for (QWidget* widget : m_page->widget()->findChildren<QWidget*>())
            if (WheelGuard::setsByWheel(widget) && widget->isVisibleTo(m_page->widget()) && widget->isEnabled())
                found.push_back(widget);
        return found;
    }

    TempHome m_home;
    std::unique_ptr<SettingsRoot> m_window;
    QScrollArea* m_page = nullptr;
};

TEST_F(SettingsWheelTest, TheWheelOverAnyControlOfAnyPaneScrollsThePageAndSetsNothing)
{
    int controlsTried = 0;
    int panesScrolled = 0;
    for (Pane pane : Panes::all()) {
        SCOPED_TRACE(Panes::title(pane).toStdString());
        m_window->select(pane);
        settle();
        QScrollBar* bar = m_page->verticalScrollBar();
        const std::string before = storedSettings();
        bool scrolled = false;
        for (QWidget* control : wheelControls()) {
            SCOPED_TRACE(control->metaObject()->className() + std::string(" ") + control->objectName().toStdString());
            // In view, clear of the cue's fade at the edges, with the page free to move.
            m_page->ensureWidgetVisible(control, 0, 80);
            settle();
            const QString value = valueOf(control);
            const QPoint centre = control->mapToGlobal(control->rect().center());
            ASSERT_TRUE(m_page->viewport()->rect().contains(m_page->viewport()->mapFromGlobal(centre)));
            const int from = bar->value();
            // Down where the page goes on below, else up.
            const int notches = from < bar->maximum() ? -1 : 1;
            turnWheel(*m_window, centre, notches);
            QCoreApplication::processEvents();
            EXPECT_EQ(valueOf(control), value) << "the wheel set the control";
            EXPECT_FALSE(control->hasFocus()) << "the wheel gave the control the keyboard";
            if (bar->maximum() > 0) {
                EXPECT_NE(bar->value(), from) << "the page did not scroll";
                scrolled = scrolled || bar->value() != from;
            }
            ++controlsTried;
        }
        panesScrolled += scrolled ? 1 : 0;
        EXPECT_EQ(storedSettings(), before) << "a setting changed under the wheel";
    }
    // Sliders, drop-downs and number fields on several panes, so the check above ran.
    EXPECT_GE(controlsTried, 6);
    EXPECT_GE(panesScrolled, 3);
}

TEST_F(SettingsWheelTest, AControlGivenTheKeyboardTakesTheWheel)
{
    m_window->select(Pane::display);
    settle();
    QComboBox* menu = m_window->findChild<QComboBox*>(CVSettings::contentScale.key);
    ASSERT_NE(menu, nullptr);
    m_page->ensureWidgetVisible(menu, 0, 80);
    settle();
    const int index = menu->currentIndex();
    ASSERT_GT(index, 0);
    const int page = m_page->verticalScrollBar()->value();
    menu->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(menu->hasFocus());
    turnWheel(*m_window, menu->mapToGlobal(menu->rect().center()), 1);
    EXPECT_EQ(menu->currentIndex(), index - 1) << "the focused drop-down did not take the wheel";
    EXPECT_EQ(m_page->verticalScrollBar()->value(), page) << "the wheel it took still scrolled the page";
}

TEST_F(SettingsWheelTest, OnlyControlsThatAWheelWouldSetAreHeldBack)
{
    QComboBox menu;
    QSlider slider;
    QSpinBox number;
    QScrollBar bar;
    QWidget plain;
    EXPECT_TRUE(WheelGuard::setsByWheel(&menu));
    EXPECT_TRUE(WheelGuard::setsByWheel(&slider));
    EXPECT_TRUE(WheelGuard::setsByWheel(&number));
    EXPECT_FALSE(WheelGuard::setsByWheel(&bar)) << "a scroll bar only scrolls";
    EXPECT_FALSE(WheelGuard::setsByWheel(&plain));
    // Made after the guard: the wheel itself does not hand them the keyboard.
    menu.ensurePolished();
    number.ensurePolished();
    EXPECT_NE(menu.focusPolicy() & Qt::WheelFocus, Qt::WheelFocus);
    EXPECT_NE(number.focusPolicy() & Qt::WheelFocus, Qt::WheelFocus);
    EXPECT_EQ(menu.focusPolicy(), Qt::StrongFocus);
}

} // namespace
