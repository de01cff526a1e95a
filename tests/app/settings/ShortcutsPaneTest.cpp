// The Shortcuts pane with synthetic key events sent to its recorders the way Qt delivers typed
// keys (shortcut override first), read back from the stored "shortcut.*" entries.
#include "app/settings/ShortcutsPane.h"

#include "app/kit/CVColor.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/CVShortcuts.h"
#include "app/prefs/Defaults.h"
#include "app/prefs/KeyEventAdapter.h"
#include "app/prefs/ShortcutGrabs.h"
#include "app/settings/CVToggle.h"
#include "app/settings/KeyCap.h"
#include "app/settings/KeyRecorder.h"
#include "app/settings/SettingRow.h"
#include "app/settings/ShortcutField.h"
#include "core/base/Json.h"
#include "core/terminal/KeyBindingRules.h"
#include "platform/AccessibilityTrust.h"
#include "platform/GlobalInput.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest/QTest>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

class ShortcutsPaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        other = new QLineEdit(window.get());
        layout->addWidget(other);
        ShortcutsPane::Options options;
        options.trust = &trust;
        options.pollMilliseconds = 20;
        pane = new ShortcutsPane(options, window.get());
        layout->addWidget(pane);
        // The settings window's own shortcut, which a recorder must not lose keys to.
        auto* close = new QAction(window.get());
        close->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_W));
        window->addAction(close);
        QObject::connect(close, &QAction::triggered, [this] { ++windowShortcuts; });
        window->show();
        window->activateWindow();
        ASSERT_TRUE(spinUntil([this] { return window->isActiveWindow(); }));
        other->setFocus();
    }

    ShortcutField* field(CVAction action) const
    {
        return pane->field(action);
    }
    QString cap(CVAction action) const
    {
        return field(action)->recorder()->cap()->text();
    }
    void startRecording(CVAction action)
    {
        QTest::mouseClick(field(action)->recorder(), Qt::LeftButton);
        ASSERT_TRUE(field(action)->isRecording());
    }
    // Typed while the recorder has the keyboard, through the application's normal delivery.
    void type(CVAction action, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(field(action)->recorder(), key, modifiers);
    }
    // Waits for the rows to be rebuilt after a change.
    void settled(int revision)
    {
        ASSERT_EQ(pane->revision(), revision);
        ASSERT_TRUE(spinUntil([this] { return field(CVAction::approve)->isRecording() == false; }));
        QCoreApplication::processEvents();
    }
    std::optional<Json> stored(CVAction action) const
    {
        const auto data = CVSettings::d().data(CVShortcuts::key(action));
        if (!data)
            return std::nullopt;
        if (data->isEmpty())
            return Json();
        return parseJson(data->toStdString());
    }

    TempHome home;
    ManualAccessibilityTrust trust{false};
    std::unique_ptr<QWidget> window;
    QLineEdit* other = nullptr;
    ShortcutsPane* pane = nullptr;
    int windowShortcuts = 0;
};

} // namespace

TEST_F(ShortcutsPaneTest, RecordsAKeyIntoItsStoredJson)
{
    EXPECT_EQ(cap(CVAction::approve), "Shift+Super+A");
    startRecording(CVAction::approve);
    EXPECT_EQ(cap(CVAction::approve), "Recording…");
    EXPECT_TRUE(field(CVAction::approve)->recorder()->cap()->muted());
    EXPECT_TRUE(field(CVAction::approve)->recorder()->hasFocus());

    // A bare letter is typing, not a binding: ignored, still recording.
    type(CVAction::approve, Qt::Key_E);
    EXPECT_TRUE(field(CVAction::approve)->isRecording());
    EXPECT_FALSE(stored(CVAction::approve));

    type(CVAction::approve, Qt::Key_E, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(stored(CVAction::approve), Json::parse(R"({"keyCode":14,"characters":"e","modifiers":786432})"));
    settled(1);
    EXPECT_EQ(cap(CVAction::approve), "Ctrl+Alt+E");
    EXPECT_FALSE(field(CVAction::approve)->isRecording());
}

TEST_F(ShortcutsPaneTest, TabAndControlCombinationsReachTheRecorder)
{
    startRecording(CVAction::collapse);
    type(CVAction::collapse, Qt::Key_Tab);
    EXPECT_EQ(stored(CVAction::collapse), Json::parse(R"({"keyCode":48,"characters":"","modifiers":0})"));
    EXPECT_FALSE(other->hasFocus()) << "Tab moved the focus instead";
    settled(1);
    EXPECT_EQ(cap(CVAction::collapse), "Tab");

    startRecording(CVAction::jump);
    type(CVAction::jump, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(windowShortcuts, 0) << "the window's own shortcut took the key";
    EXPECT_EQ(stored(CVAction::jump), Json::parse(R"({"keyCode":13,"characters":"w","modifiers":262144})"));
    settled(2);

    // Super stands for the command bit.
    startRecording(CVAction::bypass);
    type(CVAction::bypass, Qt::Key_B, Qt::MetaModifier | Qt::ShiftModifier);
    EXPECT_EQ(stored(CVAction::bypass), Json::parse(R"({"keyCode":11,"characters":"b","modifiers":1179648})"));
    settled(3);
    EXPECT_EQ(cap(CVAction::bypass), "Shift+Super+B");

    // Not recording: the window's shortcut works as before.
    QTest::keyClick(other, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(windowShortcuts, 1);
}

TEST_F(ShortcutsPaneTest, AKeyAnotherActionUsesIsRefusedWithItsName)
{
    startRecording(CVAction::deny);
    type(CVAction::deny, Qt::Key_A, Qt::MetaModifier | Qt::ShiftModifier);
    EXPECT_FALSE(field(CVAction::deny)->isRecording());
    EXPECT_FALSE(CVSettings::d().contains("shortcut.deny")) << "nothing is stored on a clash";
    EXPECT_EQ(pane->revision(), 0);
    QLabel* note = field(CVAction::deny)->findChild<QLabel*>(QStringLiteral("conflictLabel"));
    EXPECT_TRUE(note->isVisibleTo(window.get()));
    // It names the refused key, not the one the row keeps.
    EXPECT_EQ(note->text(), "Shift+Super+A is used by Approve");
    EXPECT_EQ(note->palette().color(QPalette::WindowText), CVColor::stop());
    EXPECT_EQ(cap(CVAction::deny), "Shift+Super+D");

    // Pressing the key button again clears the note.
    startRecording(CVAction::deny);
    EXPECT_FALSE(note->isVisibleTo(window.get()));

    // The action's own binding recorded again is no clash: stored, rows rebuilt.
    type(CVAction::deny, Qt::Key_D, Qt::MetaModifier | Qt::ShiftModifier);
    EXPECT_EQ(stored(CVAction::deny), Json::parse(R"({"keyCode":2,"characters":"d","modifiers":1179648})"));
    settled(1);
}

TEST_F(ShortcutsPaneTest, ClearEscapeAndReset)
{
    // Escape cancels and leaves the binding alone; it cannot be recorded.
    startRecording(CVAction::approve);
    type(CVAction::approve, Qt::Key_Escape);
    EXPECT_FALSE(field(CVAction::approve)->isRecording());
    EXPECT_FALSE(CVSettings::d().contains("shortcut.approve"));
    EXPECT_EQ(cap(CVAction::approve), "Shift+Super+A");

    // Backspace unbinds: empty data, "unassigned", no action for ^A.
    startRecording(CVAction::approve);
    type(CVAction::approve, Qt::Key_Backspace);
    EXPECT_EQ(CVSettings::d().data("shortcut.approve"), QByteArray());
    settled(1);
    EXPECT_EQ(cap(CVAction::approve), "unassigned");
    EXPECT_TRUE(field(CVAction::approve)->recorder()->cap()->muted());
    EXPECT_EQ(CVShortcuts::action(KeyPress{0, "a", 0x40000}), std::nullopt);

    // Reset removes the entry: the default is back.
    QAbstractButton* reset = field(CVAction::approve)->findChild<QAbstractButton*>(QStringLiteral("resetButton"));
    EXPECT_EQ(reset->toolTip(), "Reset to Shift+Super+A");
    EXPECT_EQ(field(CVAction::collapse)->findChild<QAbstractButton*>(QStringLiteral("resetButton"))->toolTip(),
              "Reset to Escape");
    reset->click();
    EXPECT_FALSE(CVSettings::d().contains("shortcut.approve"));
    settled(2);
    EXPECT_EQ(cap(CVAction::approve), "Shift+Super+A");
    EXPECT_EQ(CVShortcuts::action(KeyPress{0, "a", 0x120000}), CVAction::approve);
    EXPECT_EQ(CVShortcuts::action(KeyPress{0, "a", 0x40000}), std::nullopt) << "^A is the terminal's";
}

TEST_F(ShortcutsPaneTest, SwitchingShortcutsOffKeepsTheBindings)
{
    CVShortcuts::set(CVShortcut{14, "e", 0x40000}, CVAction::approve);
    EXPECT_TRUE(pane->findChild<CVToggle*>(CVSettings::shortcutsEnabled.key)->isOn());
    pane->findChild<CVToggle*>(CVSettings::shortcutsEnabled.key)->click();
    EXPECT_EQ(CVSettings::d().flag(CVSettings::shortcutsEnabled.key), false);
    EXPECT_FALSE(CVSettings::shortcutsEnabled());
    EXPECT_EQ(CVShortcuts::get(CVAction::approve), (CVShortcut{14, "e", 0x40000}));
    // Still editable while off.
    startRecording(CVAction::deny);
    type(CVAction::deny, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(stored(CVAction::deny), Json::parse(R"({"keyCode":2,"characters":"d","modifiers":262144})"));
}

// While every shortcut is off, the rows about keys that cannot act read as dimmed; the switch
// and the palette key, which the panel handles either way, stay live.
TEST(ShortcutsPaneRows, WhatIsDimmedFollowsTheSwitch)
{
    struct Case
    {
        const char* name;
        ShortcutsPane::Row row;
        bool dimmedOn;
        bool dimmedOff;
    };
    const Case cases[] = {
        {"the switch", ShortcutsPane::Row::enableSwitch, false, false},
        {"global shortcuts", ShortcutsPane::Row::globalShortcuts, false, true},
        {"an action's key", ShortcutsPane::Row::actionKey, false, true},
        {"the palette key", ShortcutsPane::Row::palette, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ShortcutsPane::dimmed(c.row, true), c.dimmedOn);
        EXPECT_EQ(ShortcutsPane::dimmed(c.row, false), c.dimmedOff);
    }
}

TEST_F(ShortcutsPaneTest, SwitchedOffTheKeyRowsLookDimmedAndStillShowAndTakeTheirKeys)
{
    auto* enable = pane->findChild<CVToggle*>(CVSettings::shortcutsEnabled.key);
    SettingRow* access = pane->findChild<SettingRow*>(QStringLiteral("accessibilityRow"));
    const auto dimmedRows = [&] {
        int dimmed = 0;
        for (const CVAction action : kAllActions)
            dimmed += pane->row(action)->looksDimmed() ? 1 : 0;
        return dimmed;
    };
    ASSERT_TRUE(enable->isOn());
    EXPECT_EQ(dimmedRows(), 0);
    EXPECT_FALSE(access->looksDimmed());

    enable->click();
    EXPECT_EQ(dimmedRows(), int(kAllActions.size()));
    EXPECT_TRUE(access->looksDimmed());
    auto* switchRow = qobject_cast<SettingRow*>(enable->parentWidget());
    ASSERT_NE(switchRow, nullptr);
    EXPECT_FALSE(switchRow->looksDimmed());
    // Dimmed, not disabled: the keys still show and can be recorded for later.
    EXPECT_TRUE(pane->row(CVAction::approve)->isEnabled());
    EXPECT_EQ(cap(CVAction::approve), "Shift+Super+A");
    // The rows built again after a change keep the look.
    startRecording(CVAction::deny);
    type(CVAction::deny, Qt::Key_D, Qt::ControlModifier);
    settled(1);
    EXPECT_EQ(dimmedRows(), int(kAllActions.size()));

    enable->click();
    EXPECT_EQ(dimmedRows(), 0);
    EXPECT_FALSE(access->looksDimmed());
}

TEST_F(ShortcutsPaneTest, GlobalShortcutsRowFollowsTheTrustSourceWithNoButton)
{
    SettingRow* row = pane->findChild<SettingRow*>(QStringLiteral("accessibilityRow"));
    EXPECT_EQ(row->label()->text(), "Global shortcuts");
    EXPECT_TRUE(row->caption()->text().startsWith("Work only while the panel has focus"));
    EXPECT_FALSE(pane->findChild<QWidget*>(QStringLiteral("grantedMark"))->isVisibleTo(window.get()));
    // Nothing can be granted here: no button that would do nothing.
    EXPECT_TRUE(row->findChildren<QPushButton*>().isEmpty());

    trust.setTrusted(true);
    ASSERT_TRUE(spinUntil([&] { return row->caption()->text().startsWith("Work in every application"); }));
    EXPECT_TRUE(pane->findChild<QWidget*>(QStringLiteral("grantedMark"))->isVisibleTo(window.get()));

    trust.setTrusted(false);
    ASSERT_TRUE(spinUntil(
        [&] { return !pane->findChild<QWidget*>(QStringLiteral("grantedMark"))->isVisibleTo(window.get()); }));
    EXPECT_TRUE(row->caption()->text().startsWith("Work only while the panel has focus"));
}

// The note under the key rows says the same as the global-shortcuts row: keys are taken from other
// programs only where this desktop lets Corvelle take them.
TEST_F(ShortcutsPaneTest, TheKeysNoteFollowsWhetherKeysCanBeTaken)
{
    const auto note = [this]() -> QString {
        for (QLabel* label : pane->findChildren<QLabel*>())
            if (label->text().contains(QLatin1String("Backspace to clear")))
                return label->isVisibleTo(window.get()) ? label->text() : QString();
        return {};
    };
    const QString takenWords = QStringLiteral("taken from every other program");
    const bool states[] = {false, true, false};
    for (const bool granted : states) {
        SCOPED_TRACE(granted ? "keys can be taken" : "keys stay with other programs");
        trust.setTrusted(granted);
        ASSERT_TRUE(spinUntil([&] { return note().contains(takenWords) == granted; })) << note().toStdString();
        EXPECT_TRUE(note().contains(QLatin1String("only while the panel has the keyboard")));
        EXPECT_TRUE(note().contains(QLatin1String("Decision keys act only while the panel shows")));
    }
}

TEST(ShortcutsPaneGrabs, ARowSaysWhenAnotherProgramHoldsItsKey)
{
    TempHome home;
    ManualGlobalInput input;
    ShortcutGrabs grabs(input);
    ShortcutsPane::Options options;
    ManualAccessibilityTrust trust{true};
    options.trust = &trust;
    options.grabs = &grabs;
    ShortcutsPane pane(options);
    const auto caption = [&](CVAction action) { return pane.row(action)->caption()->text(); };
    const QString held = QStringLiteral("Another program holds Shift+Super+A: it works only in the panel.");

    // Asked, not yet answered: nothing is said.
    EXPECT_FALSE(caption(CVAction::approve).contains(held));
    const std::uint16_t shiftSuper = KeyEventAdapter::kX11Super | KeyEventAdapter::kX11Shift;
    input.answerGrabs({{'a', shiftSuper}});
    EXPECT_TRUE(caption(CVAction::approve).endsWith(QLatin1Char('\n') + held))
        << caption(CVAction::approve).toStdString();
    EXPECT_FALSE(caption(CVAction::deny).contains(QLatin1String("Another program"))) << "deny's key is taken";
    EXPECT_TRUE(caption(CVAction::approve).startsWith(QLatin1String("Allow the permission card")));

    // A new key for approve is asked for afresh, and the note goes once it is taken.
    CVShortcuts::set(CVShortcut{0, "a", KeyBindingRules::control | KeyBindingRules::command}, CVAction::approve);
    input.answerGrabs();
    ASSERT_TRUE(spinUntil([&] { return !caption(CVAction::approve).contains(QLatin1String("Another program")); }));

    // Keys taken and then lost with the connection: each row that had one says so.
    input.loseGrabs();
    for (const CVAction action : {CVAction::approve, CVAction::deny}) {
        SCOPED_TRACE(rawValue(action));
        EXPECT_TRUE(caption(action).contains(QLatin1String("Corvelle lost the keys it took from other programs")))
            << caption(action).toStdString();
    }
}

TEST_F(ShortcutsPaneTest, ThePalettesRowNamesTheKeyThatOpensThePalette)
{
    // The panel builds its palette key from the same binding the row shows.
    ASSERT_EQ(KeyEventAdapter::toQt(CVShortcut::palette()), QKeyCombination(Qt::CTRL | Qt::Key_K));
    QStringList caps;
    for (const KeyCap* cap : pane->findChildren<KeyCap*>())
        caps << cap->text();
    EXPECT_TRUE(caps.contains(QStringLiteral("Ctrl+K"))) << caps.join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(caps.contains(QStringLiteral("Super+K"))) << "Super+K opens nothing";
}
