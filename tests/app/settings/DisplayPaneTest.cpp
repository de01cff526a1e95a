// The Display pane over the real settings file: the text scale, the panel width (clamped and
// shown as stored), the notch's screen and the hover dwell.
#include "app/settings/DisplayPane.h"

#include "app/kit/InterfaceStylePicker.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/settings/PaneControls.h"
#include "app/settings/SecondsField.h"
#include "app/settings/SectionCard.h"
#include "platform/ScreenProvider.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <memory>
#include <typeinfo>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

// Syncs the shared Defaults, then opens a separate Defaults on the same file path. Assertions
// therefore read what reached the file, not what the shared object holds in memory.
Defaults onDisk()
{
    Defaults::shared().sync();
    return Defaults(Defaults::defaultFilePath());
}

// Installs a two-screen FixedScreenProvider before any pane is built. The pane's screen menu lists
// these screens.
class DisplayPaneTest : public ::testing::Test
{
protected:
    DisplayPaneTest()
    {
        ScreenProvider::setCurrent(&m_screens);
    }
    // Destroys the pane first, while the screen provider it was built against is still the current
    // one, and only then uninstalls the provider.
    ~DisplayPaneTest() override
    {
        m_pane.reset();
        ScreenProvider::setCurrent(nullptr);
    }

    void build()
    {
        // The pane reads the notch screen and the dwell seconds when it is constructed. A test
        // that stores either value must do so before calling build().
        m_pane = std::make_unique<DisplayPane>(CVSettings::notchDisplayID(), CVSettings::dwellSeconds());
        m_pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pane.get()));
    }

    TempHome m_home;
    // eDP-1 sits at the origin and HDMI-1 to its right. The menu tests expect them in this order
    // after "Primary screen".
    FixedScreenProvider m_screens{{ScreenInfo{QStringLiteral("eDP-1"), QRect(0, 0, 1920, 1080), 0, 0},
                                   ScreenInfo{QStringLiteral("HDMI-1"), QRect(1920, 0, 2560, 1440), 0, 0}}};
    std::unique_ptr<DisplayPane> m_pane;
};

TEST_F(DisplayPaneTest, CardsInOrderWithTheStylePickerFirst)
{
    build();
    QStringList titles;
    // The expected order relies on findChildren returning the cards in the order the pane created
    // them.
    for (const SectionCard* card : m_pane->findChildren<SectionCard*>())
        titles << card->findChild<QLabel*>(QStringLiteral("sectionTitle"))->text();
    EXPECT_EQ(titles, (QStringList{"INTERFACE STYLE", "SIZE", "SCREEN", "BEHAVIOR"}));
    // The picker's object name is its setting key. Clicking its "studio" button writes the setting
    // at once, with no separate save.
    ASSERT_NE(m_pane->findChild<InterfaceStylePicker*>(CVSettings::interfaceStyle.key), nullptr);
    m_pane->findChild<InterfaceStylePicker*>(CVSettings::interfaceStyle.key)
        ->findChild<QAbstractButton*>(QStringLiteral("studio"))
        ->click();
    EXPECT_EQ(onDisk().string("interfaceStyle"), "studio");
}

TEST_F(DisplayPaneTest, PanelWidthIsClampedAndShownAsStored)
{
    build();
    QLineEdit* field = m_pane->findChild<SecondsField*>(CVSettings::panelWidth.key)->field();
    // 620 is what the field shows when nothing is stored.
    EXPECT_EQ(field->text(), "620");
    struct Case
    {
        const char* typed;
        qint64 stored;
    };
    // The cases run in sequence on one field. 300 is raised to 420, 5000 is lowered to 1000, and
    // -20 gives 420. "abc" then leaves 420, which holds whether the text is rejected or clamped.
    for (const Case& c : {Case{"300", 420}, Case{"5000", 1000}, Case{"800", 800}, Case{"-20", 420}, Case{"abc", 420}}) {
        SCOPED_TRACE(c.typed);
        field->setFocus();
        field->selectAll();
        // After selectAll, Backspace empties the field, so the typed text replaces the old number
        // instead of joining it.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(onDisk().integer("panelWidth"), c.stored);
        // The field is rewritten with the locale form of the stored number, so after clamping it
        // shows 420 rather than the 300 that was typed.
        EXPECT_EQ(field->text(), QLocale().toString(c.stored));
    }
}

TEST_F(DisplayPaneTest, PanelWidthStartsFromTheStoredNumber)
{
    struct Case
    {
        qint64 stored;
        const char* shown;
    };
    // A stored 0 or -4 falls back to the 620 default. Each iteration builds a new pane, which
    // replaces the previous one in m_pane.
    for (const Case& c : {Case{0, "620"}, Case{-4, "620"}, Case{900, "900"}}) {
        SCOPED_TRACE(c.stored);
        Defaults::shared().set("panelWidth", c.stored);
        build();
        EXPECT_EQ(m_pane->findChild<SecondsField*>(CVSettings::panelWidth.key)->field()->text(), c.shown);
    }
}

TEST_F(DisplayPaneTest, ContentSizeShowsTheStoredScaleAndStoresAChoiceAtOnce)
{
    build();
    QComboBox* menu = m_pane->findChild<QComboBox*>(CVSettings::contentScale.key);
    QStringList items;
    for (int i = 0; i < menu->count(); ++i)
        items << menu->itemText(i);
    EXPECT_EQ(items, (QStringList{"90%", "100%", "110%", "125%", "150%"}));
    EXPECT_EQ(menu->currentText(), "100%");

    // Emitting activated directly stands in for a user's pick without opening the popup.
    menu->activated(3);
    EXPECT_EQ(onDisk().number("contentScale"), 1.25);
    EXPECT_EQ(menu->currentText(), "125%");

    // The menu follows the stored value wherever it was changed; an unlisted value shows as
    // itself and is left alone.
    Defaults::shared().set("contentScale", 1.05);
    EXPECT_EQ(menu->currentText(), "105%");
    // Six items are the five listed scales plus the stray "105%" entry.
    EXPECT_EQ(menu->count(), 6);
    EXPECT_EQ(onDisk().number("contentScale"), 1.05);
    // A stored 0.0 shows as "100%", the same as when nothing is stored.
    Defaults::shared().set("contentScale", 0.0);
    EXPECT_EQ(menu->currentText(), "100%");
}

TEST_F(DisplayPaneTest, MenusAreTheSharedPopUpsAtTheirWidths)
{
    build();
    // A popUp made directly by PaneControls serves as the reference for the class, style sheet and
    // font that both pane menus must share.
    const std::unique_ptr<QComboBox> shared(PaneControls::popUp({}, 1));
    struct Case
    {
        const char* name;
        QComboBox* menu;
        int width;
    };
    for (const Case& c : {Case{"content size", m_pane->findChild<QComboBox*>(CVSettings::contentScale.key), 92},
                          Case{"display", m_pane->findChild<QComboBox*>(CVSettings::notchDisplayID.key), 178}}) {
        SCOPED_TRACE(c.name);
        // typeid of the dereferenced pointers compares dynamic types, so each menu must be exactly
        // the same QComboBox subclass as the reference.
        EXPECT_EQ(typeid(*c.menu), typeid(*shared));
        EXPECT_EQ(c.menu->styleSheet().toStdString(), shared->styleSheet().toStdString());
        EXPECT_EQ(c.menu->font().toString().toStdString(), shared->font().toString().toStdString());
        EXPECT_EQ(c.menu->width(), c.width);
    }
}

TEST_F(DisplayPaneTest, ScreenMenuListsThePrimaryScreenThenEveryScreen)
{
    // Stored before build, so the menu opens on HDMI-1.
    Defaults::shared().set("notchDisplayID", QStringLiteral("HDMI-1"));
    build();
    QComboBox* menu = m_pane->findChild<QComboBox*>(CVSettings::notchDisplayID.key);
    QStringList items;
    for (int i = 0; i < menu->count(); ++i)
        items << menu->itemText(i);
    EXPECT_EQ(items, (QStringList{"Primary screen", "eDP-1", "HDMI-1"}));
    EXPECT_EQ(menu->currentText(), "HDMI-1");
    // Building the pane writes nothing.
    EXPECT_EQ(onDisk().string("notchDisplayID"), "HDMI-1");

    // Index 0 is "Primary screen", and choosing it stores an empty string.
    menu->activated(0);
    EXPECT_EQ(onDisk().string("notchDisplayID"), "");
    menu->activated(1);
    EXPECT_EQ(onDisk().string("notchDisplayID"), "eDP-1");
}

TEST_F(DisplayPaneTest, AnUnpluggedStoredScreenIsShownAsItselfAndKept)
{
    // DP-9 is not one of the fixture's two screens.
    Defaults::shared().set("notchDisplayID", QStringLiteral("DP-9"));
    build();
    QComboBox* menu = m_pane->findChild<QComboBox*>(CVSettings::notchDisplayID.key);
    EXPECT_EQ(menu->currentText(), "DP-9 (not connected)");
    EXPECT_EQ(onDisk().string("notchDisplayID"), "DP-9");
    // Choosing an attached screen moves away from it; choosing it again stores it as it was.
    menu->activated(2);
    EXPECT_EQ(onDisk().string("notchDisplayID"), "HDMI-1");
    // Index 3 is the stray entry after the three listed ones. It stays in the menu after the user
    // switches away, so choosing it again stores "DP-9" once more.
    menu->activated(3);
    EXPECT_EQ(onDisk().string("notchDisplayID"), "DP-9");
}

TEST_F(DisplayPaneTest, DwellIsWrittenWhenTheDragEnds)
{
    build();
    QSlider* slider = m_pane->findChild<QSlider*>(CVSettings::dwellSeconds.key);
    EXPECT_EQ(m_pane->findChild<QLabel*>(QStringLiteral("dwellLabel"))->text(), "5.0s");
    // Slider units are half seconds: 10 shows 5.0s, 15 shows 7.5s and 16 shows 8.0s.
    EXPECT_EQ(slider->value(), 10);

    // Holding the slider down makes the next position change part of a drag. The label follows the
    // drag, but nothing is written until the slider is released.
    slider->setSliderDown(true);
    slider->setSliderPosition(15);
    EXPECT_EQ(m_pane->findChild<QLabel*>(QStringLiteral("dwellLabel"))->text(), "7.5s");
    EXPECT_FALSE(onDisk().contains("dwellSeconds"));
    slider->setSliderDown(false);
    EXPECT_EQ(onDisk().number("dwellSeconds"), 7.5);

    // A key press is a whole edit.
    slider->setFocus();
    // One Right key moves the slider one step, from 15 to 16, which stores 8.0 at once.
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(onDisk().number("dwellSeconds"), 8.0);
    EXPECT_EQ(m_pane->findChild<QLabel*>(QStringLiteral("dwellLabel"))->text(), "8.0s");
}

TEST_F(DisplayPaneTest, DwellStartsFromTheStoredValue)
{
    struct Case
    {
        std::optional<double> stored;
        double start;
        const char* label;
    };
    // No stored value, 0.0 and -3.0 all fall back to 5 seconds. The cases run in order within one
    // test, so the absent case must come first, before anything is stored.
    for (const Case& c :
         {Case{std::nullopt, 5, "5.0s"}, Case{0.0, 5, "5.0s"}, Case{-3.0, 5, "5.0s"}, Case{12.5, 12.5, "12.5s"}}) {
        // -99 only labels the trace for the absent case.
        SCOPED_TRACE(c.stored.value_or(-99));
        if (c.stored)
            Defaults::shared().set("dwellSeconds", *c.stored);
        // The fallback is checked on CVSettings itself, before any pane reads it.
        EXPECT_EQ(CVSettings::dwellSeconds(), c.start);
        build();
        EXPECT_EQ(m_pane->findChild<QLabel*>(QStringLiteral("dwellLabel"))->text(), c.label);
    }
}

} // namespace
