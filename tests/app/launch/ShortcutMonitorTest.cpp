// The shortcut monitor on synthetic key events: keys typed into the panel's window through the
// application's event dispatch, keys of other applications through a hand-fed global input. The
// panel's card is a fake that shows a chosen request and hands decisions to the real store.
#include "app/launch/ShortcutMonitor.h"

#include "app/panel/PanelTestSupport.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/CVShortcuts.h"
#include "app/prefs/KeyEventAdapter.h"
#include "app/prefs/ShortcutGrabs.h"
#include "app/services/EventStore.h"
#include "app/services/TerminalJumper.h"
#include "app/views/DecisionControls.h"
#include "core/base/Scheduler.h"
#include "core/terminal/KeyBindingRules.h"
#include "platform/GlobalInput.h"
#include "support/AppTestSupport.h"
#include "support/ControlRoadForTests.h"
#include "support/DecisionSettleForTests.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest/QTest>

using namespace corvelle;
using namespace corvelle::testing;
namespace fs = std::filesystem;

namespace
{

// Records each jump instead of starting it, so the tests can check its tty, terminal and meta.
class RecordingJumper final : public TerminalJumper
{
public:
    std::vector<JumpRequest> jumps;

protected:
    void startJump(const JumpRequest& request) override
    {
        jumps.push_back(request);
    }
};

// A widget that remembers the keys that reached it.
class KeySink final : public QWidget
{
public:
    using QWidget::QWidget;
    // Keys in arrival order. Because each one is ignored after it is recorded, a key pressed in
    // the body travels on up to the panel.
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        keys.push_back(event->key());
        event->ignore();
    }
};

class ShortcutMonitorTest : public ::testing::Test
{
protected:
    // Timers are off, so the ManualScheduler alone moves time. The old bindings are stored before
    // the monitor is built.
    void SetUp() override
    {
        fs::create_directories(CVPaths::data());
        auto options = EventStore::Options::standard();
        options.startTimers = false;
        store = std::make_unique<EventStore>(clock, options);
        storeOldBindings();

        panel = std::make_unique<KeySink>();
        auto* layout = new QVBoxLayout(panel.get());
        body = new KeySink(panel.get());
        body->setFocusPolicy(Qt::StrongFocus);
        reply = new QLineEdit(panel.get());
        layout->addWidget(body);
        layout->addWidget(reply);
        settings = std::make_unique<QLineEdit>();

        ShortcutMonitor::Options options2;
        // Collapses are only counted. A card counts as shown only while the panel is expanded and
        // the id is the front request's, so a key can decide the front request and no other.
        options2.collapse = [this] { ++collapses; };
        options2.panelWindow = [this] { return panel.get(); };
        options2.showsCard = [this](const std::string& id) { return expanded && id == store->pending().front().id; };
        options2.decide = [this](const std::string& id, CVDecision decision) {
            for (const auto& approval : store->pending())
                if (approval.id == id) {
                    // The approval is copied because resolve removes it from the list the loop is
                    // walking.
                    const auto copy = approval;
                    store->resolve(testRoad(), copy, decision);
                    return true;
                }
            return false;
        };
        // The lock flag stands in for a locked screen: a locked screen means no decisions.
        options2.decisionsAllowed = [this] { return !locked; };
        options2.input = &input;
        options2.jumper = &jumper;
        monitor = std::make_unique<ShortcutMonitor>(*store, std::move(options2));
    }
    // The monitor goes first because its options capture this fixture and reach the panel and
    // store; the store goes last.
    void TearDown() override
    {
        monitor.reset();
        panel.reset();
        settings.reset();
        store.reset();
    }

    // Bindings a user kept from an earlier version (Control with a letter): stored bindings keep
    // working, and they make the monitor's rules easy to read here.
    static void storeOldBindings()
    {
        // Each action is bound to Control with a letter: a approves, n denies, l always allows, b
        // bypasses and g jumps.
        CVShortcuts::set(CVShortcut{0, "a", KeyBindingRules::control}, CVAction::approve);
        CVShortcuts::set(CVShortcut{45, "n", KeyBindingRules::control}, CVAction::deny);
        CVShortcuts::set(CVShortcut{37, "l", KeyBindingRules::control}, CVAction::alwaysAllow);
        CVShortcuts::set(CVShortcut{11, "b", KeyBindingRules::control}, CVAction::bypass);
        CVShortcuts::set(CVShortcut{5, "g", KeyBindingRules::control}, CVAction::jump);
    }

    void request(const std::string& id)
    {
        // The reply records the id and the decision's raw value, for example "one allow".
        auto approval = waitingRequest(id, clock.now());
        approval.reply = [this, id](const CVReply& reply) {
            replies.push_back(id + " " + std::string(rawValue(reply.decision)));
        };
        store->enqueue(approval);
        ASSERT_FALSE(store->pending().empty());
    }
    // A key typed where the keyboard is: the receiver's window's focus widget, as Qt delivers.
    bool typeInto(QWidget* window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Qt delivers a key to the focus widget of the window, or to the window itself when
        // nothing has focus. The return value tells whether something accepted, that is swallowed,
        // the key.
        QWidget* target = window->focusWidget() ? window->focusWidget() : window;
        QKeyEvent event(QEvent::KeyPress, key, modifiers, {});
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
    void typeElsewhere(std::uint32_t keysym, std::uint16_t state)
    {
        // The keycode is fixed; only the keysym and modifier state say which key it is.
        input.press(GlobalKeyPress{38, keysym, state});
    }

    TempHome home;
    RecordingSound sound;
    ManualScheduler clock;
    ManualGlobalInput input;
    RecordingJumper jumper;
    std::unique_ptr<EventStore> store;
    std::unique_ptr<KeySink> panel;
    KeySink* body = nullptr;
    QLineEdit* reply = nullptr;
    std::unique_ptr<QLineEdit> settings;
    std::unique_ptr<ShortcutMonitor> monitor;
    bool expanded = true;
    bool locked = false;
    int collapses = 0;
    std::vector<std::string> replies;
};

// The X11 modifier state for Control, as the global input reports it.
constexpr std::uint16_t kControl = KeyEventAdapter::kX11Control;

} // namespace

TEST_F(ShortcutMonitorTest, ControlAWithTwoRequestsDecidesTheFrontOneOnly)
{
    request("one");
    request("two");
    body->setFocus();
    // From the panel: handled once even though the key travels up from the body to the window.
    typeInto(panel.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(replies, std::vector<std::string>{"one allow"});
    EXPECT_TRUE(body->keys.empty()) << "a handled key is swallowed";
    ASSERT_EQ(store->pending().size(), 1u);
    // From another application.
    typeElsewhere('a', kControl);
    EXPECT_EQ(replies, (std::vector<std::string>{"one allow", "two allow"}));
    EXPECT_TRUE(store->pending().empty());
}

TEST_F(ShortcutMonitorTest, OnFreshSettingsTerminalKeysDecideNothingAndOnlyTheChordsDo)
{
    // Resetting every action restores the defaults, under which only Shift+Super chords are bound.
    for (const auto action : kAllActions)
        CVShortcuts::reset(action);
    const std::uint16_t chord = KeyEventAdapter::kX11Super | KeyEventAdapter::kX11Shift;
    request("r");
    // readline's start of line, screen's prefix, tmux's prefix, emacs' quit and their meta forms.
    for (const std::uint32_t key : {'a', 'b', 'g', 'l', 'n'}) {
        for (const std::uint16_t state : {kControl, std::uint16_t(KeyEventAdapter::kX11Alt)}) {
            typeElsewhere(key, state);
            typeInto(panel.get(), Qt::Key_A, Qt::ControlModifier);
        }
    }
    EXPECT_TRUE(replies.empty());
    EXPECT_TRUE(jumper.jumps.empty());
    typeElsewhere('d', chord);
    EXPECT_EQ(replies, std::vector<std::string>{"r deny"});
    request("s");
    typeElsewhere('a', chord);
    EXPECT_EQ(replies, (std::vector<std::string>{"r deny", "s allow"}));
}

TEST_F(ShortcutMonitorTest, EachDecisionKey)
{
    struct Case
    {
        std::uint32_t keysym;
        const char* expected;
    };
    for (const auto& c :
         {Case{'a', "r allow"}, Case{'n', "r deny"}, Case{'l', "r alwaysAllow"}, Case{'b', "r bypass"}}) {
        SCOPED_TRACE(c.expected);
        replies.clear();
        request("r");
        typeElsewhere(c.keysym, kControl);
        EXPECT_EQ(replies, std::vector<std::string>{c.expected});
        // Leftover requests are drained so the next case's request is the front one.
        while (!store->pending().empty())
            store->resolve(testRoad(), store->pending().front(), CVDecision::deny);
    }
}

TEST_F(ShortcutMonitorTest, DecisionKeysNeedTheShownCardAndAnOpenGate)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
    };
    // Each case closes one gate. The loop then reopens them all: it expands the panel, unlocks,
    // lifts the privacy hold, removes the shortcutsEnabled override and stores the bindings again.
    const std::vector<Case> cases{
        {"shortcuts off", [this] { CVSettings::d().set(CVSettings::shortcutsEnabled.key, false); }},
        {"panel compact", [this] { expanded = false; }},
        {"privacy hold", [this] { store->setPrivacyHold(true); }},
        {"screen locked", [this] { locked = true; }},
        {"approve unbound", [] { CVShortcuts::set(std::nullopt, CVAction::approve); }},
    };
    request("held");
    body->setFocus();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        typeElsewhere('a', kControl);
        typeInto(panel.get(), Qt::Key_A, Qt::ControlModifier);
        EXPECT_TRUE(replies.empty());
        EXPECT_EQ(store->pending().size(), 1u);
        // An unhandled key is not swallowed, so the body records it.
        EXPECT_EQ(body->keys, std::vector<int>{Qt::Key_A}) << "an unhandled key passes on";
        body->keys.clear();
        expanded = true;
        locked = false;
        store->setPrivacyHold(false);
        CVSettings::d().remove(CVSettings::shortcutsEnabled.key);
        storeOldBindings();
    }
    // Shortcuts off silences collapse and jump too.
    CVSettings::d().set(CVSettings::shortcutsEnabled.key, false);
    // With shortcuts off, neither this key nor Control+G collapses the panel or jumps.
    typeElsewhere(0xff1b, 0);
    typeElsewhere('g', kControl);
    EXPECT_EQ(collapses, 0);
    EXPECT_TRUE(jumper.jumps.empty());
}

TEST_F(ShortcutMonitorTest, ControlAWithNothingPendingPassesOn)
{
    body->setFocus();
    typeInto(panel.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(body->keys, std::vector<int>{Qt::Key_A});
    // With nothing pending, handle reports the key as not taken.
    EXPECT_FALSE(monitor->handle(KeyPress{0, "a", 0x40000}));
}

TEST_F(ShortcutMonitorTest, OnlyChordsWithCtrlAltOrSuperAreTakenFromOtherApplications)
{
    const std::uint16_t shiftSuper = KeyEventAdapter::kX11Super | KeyEventAdapter::kX11Shift;
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        std::vector<KeyGrab> taken;
    };
    // The cases run in turn and their changes add up: the Shift+D deny set in the third case
    // replaces the default chord from the second, so 'd' drops out of the grabs; with shortcuts
    // off nothing is asked for at all.
    const std::vector<Case> cases{
        {"bindings kept from an earlier version",
         [] {},
         {{'a', kControl}, {'n', kControl}, {'l', kControl}, {'b', kControl}, {'g', kControl}}},
        {"fresh settings: Escape stays with the other programs",
         [] {
             for (const auto action : kAllActions)
                 CVShortcuts::reset(action);
         },
         {{'a', shiftSuper}, {'d', shiftSuper}, {'j', shiftSuper}}},
        {"Shift with a letter is typing",
         [] {
             CVShortcuts::set(CVShortcut{2, "d", KeyBindingRules::shift}, CVAction::deny);
         },
         {{'a', shiftSuper}, {'j', shiftSuper}}},
        {"shortcuts off", [] { CVSettings::d().set(CVSettings::shortcutsEnabled.key, false); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(input.asked(), c.taken);
    }
    // Escape from another application is not a shortcut; in the panel it collapses.
    CVSettings::d().remove(CVSettings::shortcutsEnabled.key);
    request("waiting");
    typeElsewhere(0xff1b, 0);
    EXPECT_EQ(collapses, 0);
    body->setFocus();
    typeInto(panel.get(), Qt::Key_Escape);
    EXPECT_EQ(collapses, 1);
    EXPECT_EQ(store->pending().size(), 1u) << "collapse decides nothing";

    // The server's answer, per action; a chord another program holds is reported.
    ShortcutGrabs* grabs = ShortcutGrabs::shared();
    ASSERT_TRUE(grabs);
    // Every action stays asking until the server answers. The answer names Shift+Super+J as held
    // elsewhere, so approve is taken, jump is reported as held elsewhere, and deny and collapse,
    // which were never grabbed, are notTaken.
    EXPECT_EQ(grabs->state(CVAction::approve), ShortcutGrabs::State::asking);
    input.answerGrabs({{'j', shiftSuper}});
    EXPECT_EQ(grabs->state(CVAction::approve), ShortcutGrabs::State::taken);
    EXPECT_EQ(grabs->state(CVAction::jump), ShortcutGrabs::State::heldElsewhere);
    EXPECT_EQ(grabs->state(CVAction::deny), ShortcutGrabs::State::notTaken);
    EXPECT_EQ(grabs->state(CVAction::collapse), ShortcutGrabs::State::notTaken);
}

TEST_F(ShortcutMonitorTest, ReplyFieldTakesEverythingButCollapse)
{
    request("asked");
    reply->setFocus();
    ASSERT_EQ(panel->focusWidget(), reply);
    // With the cursor at the end of "yes", Control+A has to select the whole text rather than
    // approve.
    reply->setText("yes");
    reply->setCursorPosition(3);
    typeInto(panel.get(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(replies.empty()) << "^A in the field is the field's";
    EXPECT_EQ(reply->selectedText(), "yes") << "the field selected all";
    // Escape is the one key the field does not keep: it collapses the panel and is accepted.
    const bool accepted = typeInto(panel.get(), Qt::Key_Escape);
    EXPECT_EQ(collapses, 1);
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(panel->keys.empty()) << "a handled Escape is swallowed";
}

TEST_F(ShortcutMonitorTest, JumpGoesToTheFrontRequestElseTheFirstActiveSession)
{
    // No sessions, nothing pending: nothing happens.
    typeElsewhere('g', kControl);
    EXPECT_TRUE(jumper.jumps.empty());

    auto notify = CVInbound::make(CVMessageType::notify, "claude", "UserPromptSubmit");
    notify.sessionId = "live";
    notify.terminal = "XTerm";
    notify.tty = "/dev/pts/7";
    // A prompt notification creates an active session with a tty and a terminal, and the jump goes
    // there.
    store->updateSession(notify);
    ASSERT_FALSE(store->activeSessions().empty());
    typeElsewhere('g', kControl);
    ASSERT_EQ(jumper.jumps.size(), 1u);
    EXPECT_EQ(jumper.jumps[0].tty, "/dev/pts/7");
    EXPECT_EQ(jumper.jumps[0].terminal, "XTerm");

    // Jump works with the panel compact: it decides nothing.
    expanded = false;
    auto approval = waitingRequest("front", clock.now());
    approval.inbound.tty = "/dev/pts/9";
    approval.inbound.termMeta = std::map<std::string, std::string>{{"TMUX_PANE", "%3"}};
    store->enqueue(approval);
    typeElsewhere('g', kControl);
    ASSERT_EQ(jumper.jumps.size(), 2u);
    EXPECT_EQ(jumper.jumps[1].tty, "/dev/pts/9");
    EXPECT_EQ(jumper.jumps[1].meta.at("TMUX_PANE"), "%3");
    EXPECT_EQ(store->pending().size(), 1u);
}

TEST_F(ShortcutMonitorTest, KeysInTheSettingsWindowAreNeverShortcuts)
{
    request("pending");
    // The settings field is not the panel's window, so Control+A, Escape and Control+G typed there
    // decide, collapse and jump nothing.
    settings->setFocus();
    for (const auto key : {Qt::Key_A, Qt::Key_Escape, Qt::Key_G})
        typeInto(settings.get(), key, key == Qt::Key_Escape ? Qt::NoModifier : Qt::ControlModifier);
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(collapses, 0);
    EXPECT_TRUE(jumper.jumps.empty());
}

TEST_F(ShortcutMonitorTest, ATakenChordGoesToOurWindowThatHasTheKeyboard)
{
    // A taken chord comes to us whoever has the keyboard; while one of our own windows has it
    // (here the settings window), the key is that window's, as if nothing had taken it.
    request("pending");
    settings->setText("abc");
    // While the settings window is active, the grabbed chord is delivered to its field, which
    // selects "abc".
    settings->show();
    settings->activateWindow();
    ASSERT_TRUE(spinUntil([this] { return settings->isActiveWindow(); }));
    typeElsewhere('a', kControl);
    EXPECT_TRUE(replies.empty());
    EXPECT_EQ(settings->selectedText(), "abc") << "the field got its Ctrl+A";
    // Once the window is destroyed and no window has focus, the same chord decides.
    settings.reset();
    ASSERT_TRUE(spinUntil([] { return QGuiApplication::focusWindow() == nullptr; }));
    typeElsewhere('a', kControl);
    EXPECT_EQ(replies, std::vector<std::string>{"pending allow"});
}

TEST_F(ShortcutMonitorTest, AClickAnywhereInThePanelTakesTheKeyboardUntilItIsLetGo)
{
    // As the panel's window: it takes no keyboard by itself.
    panel->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    panel->show();
    settings->show();
    settings->activateWindow();
    ASSERT_TRUE(spinUntil([this] { return settings->isActiveWindow(); }));
    const auto refusesFocus = [this] { return panel->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus); };
    std::vector<bool> held;
    // Records each keyboardHeldChanged signal, so the test can check that the hold turned on and
    // off exactly once.
    QObject::connect(monitor.get(), &ShortcutMonitor::keyboardHeldChanged, [&](bool now) { held.push_back(now); });

    struct Case
    {
        const char* name;
        QWidget* clicked;
    };
    // The same path holds for a click on the body and for one on the reply field: the hold starts
    // and the focus flag is cleared; giveKeyboardBack restores the flag and signals false.
    for (const Case& c : {Case{"a card's body", body}, Case{"the reply field", reply}}) {
        SCOPED_TRACE(c.name);
        held.clear();
        QTest::mouseClick(c.clicked, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([this] { return panel->isActiveWindow(); }));
        EXPECT_TRUE(monitor->holdsKeyboard());
        EXPECT_FALSE(refusesFocus());
        // Moving about inside the panel keeps it.
        body->setFocus();
        reply->setFocus();
        EXPECT_TRUE(monitor->holdsKeyboard());

        // The panel collapsing gives it back: the panel refuses the keyboard again.
        monitor->giveKeyboardBack();
        EXPECT_FALSE(monitor->holdsKeyboard());
        EXPECT_TRUE(refusesFocus());
        EXPECT_EQ(held, (std::vector<bool>{true, false}));
        // The settings window takes the keyboard back so the next case starts from the same state.
        settings->activateWindow();
        ASSERT_TRUE(spinUntil([this] { return settings->isActiveWindow(); }));
    }

    // Another window taking the keyboard (the user clicked it) ends the hold by itself.
    QTest::mouseClick(body, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([this] { return panel->isActiveWindow(); }));
    settings->activateWindow();
    // Activating another window ends the hold without a call to giveKeyboardBack.
    EXPECT_TRUE(spinUntil([this] { return !monitor->holdsKeyboard(); }));
    EXPECT_TRUE(refusesFocus());
}

TEST_F(ShortcutMonitorTest, ATakenChordDecidesWhileOurWindowsHaveTheKeyboardUnlessTheFocusClaimsIt)
{
    // The card shows its chord beside Allow Once whatever is in front: the chord decides the same
    // while the panel (clicked where nothing takes the focus) or the settings window has the
    // keyboard. Only a widget that claims the combination, as the key recorder does while it
    // records, gets the key instead.
    class Claimer final : public QWidget
    {
    public:
        std::vector<int> keys;

    protected:
        bool event(QEvent* event) override
        {
            // Accepting ShortcutOverride claims every key combination while the widget has focus,
            // and the key then comes to it as a plain press.
            if (event->type() == QEvent::ShortcutOverride) {
                event->accept();
                return true;
            }
            if (event->type() == QEvent::KeyPress)
                keys.push_back(static_cast<QKeyEvent*>(event)->key());
            return QWidget::event(event);
        }
    };
    KeySink settingsWindow;
    Claimer recorder;
    recorder.setFocusPolicy(Qt::StrongFocus);
    struct Case
    {
        const char* name;
        QWidget* front;
        bool decides;
    };
    for (const Case& c : {Case{"the panel, its focus on nothing", panel.get(), true},
                          Case{"the settings window", &settingsWindow, true},
                          Case{"a key recorder recording", &recorder, false}}) {
        SCOPED_TRACE(c.name);
        replies.clear();
        request("front");
        c.front->show();
        c.front->activateWindow();
        ASSERT_TRUE(spinUntil([&] { return c.front->isActiveWindow(); }));
        // Focus is cleared so the panel is active with no focus widget, the case where nothing
        // claims the key.
        if (c.front == panel.get() && QApplication::focusWidget())
            QApplication::focusWidget()->clearFocus();
        ASSERT_TRUE(QGuiApplication::focusWindow());

        typeElsewhere('a', kControl);
        EXPECT_EQ(replies, c.decides ? std::vector<std::string>{"front allow"} : std::vector<std::string>{});
        // Approving all requests empties the store so the next case's request is the front one.
        store->approveAll(testRoad(), std::nullopt);
        c.front->hide();
    }
    EXPECT_EQ(recorder.keys, std::vector<int>{Qt::Key_A}) << "the recorder got the chord to record";
}

TEST_F(ShortcutMonitorTest, APressADecisionControlRefusesTakesNoKeyboard)
{
    panel->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    panel->show();
    settings->show();
    settings->activateWindow();
    ASSERT_TRUE(spinUntil([this] { return settings->isActiveWindow(); }));
    std::vector<bool> held;
    QObject::connect(monitor.get(), &ShortcutMonitor::keyboardHeldChanged, [&](bool now) { held.push_back(now); });

    // A card's Deny that has not stood long enough to decide: its clock stands still.
    auto* gate = new DecisionControls(body, [] { return std::string("R1"); });
    gate->setClock(testClockPass(), [] { return 0.0; });
    auto* deny = new QPushButton(QStringLiteral("Deny"), body);
    deny->show();
    Decides denies;
    denies.kind = Decides::Kind::resolve;
    denies.ids = {"R1"};
    denies.decision = CVDecision::deny;
    gate->add(deny, denies);
    ASSERT_FALSE(deny->isEnabled());
    int clicked = 0;
    QObject::connect(deny, &QPushButton::clicked, [&clicked] { ++clicked; });

    // A press on the disabled button neither clicks it nor takes the keyboard.
    QTest::mouseClick(deny, Qt::LeftButton);
    EXPECT_EQ(clicked, 0);
    EXPECT_FALSE(monitor->holdsKeyboard());
    EXPECT_TRUE(held.empty());
    EXPECT_TRUE(settings->isActiveWindow()) << "the window that had the keyboard keeps it";

    // A click on the card around it still takes the keyboard.
    QTest::mouseClick(body, Qt::LeftButton);
    EXPECT_TRUE(spinUntil([this] { return monitor->holdsKeyboard(); }));
}
