#include "app/launch/ShortcutMonitor.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/CVShortcuts.h"
#include "app/prefs/KeyEventAdapter.h"
#include "app/prefs/ShortcutGrabs.h"
#include "app/services/EventStore.h"
#include "app/services/TerminalJumper.h"
#include "core/terminal/KeyBindingRules.h"
#include "platform/GlobalInput.h"
#include "platform/X11Windows.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

namespace corvelle
{
namespace
{

bool isTextField(const QWidget* widget)
{
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget)
           || qobject_cast<const QPlainTextEdit*>(widget);
}

std::optional<CVDecision> decisionOf(CVAction action)
{
    switch (action) {
    case CVAction::approve:
        return CVDecision::allow;
    case CVAction::deny:
        return CVDecision::deny;
    case CVAction::alwaysAllow:
        return CVDecision::alwaysAllow;
    case CVAction::bypass:
        return CVDecision::bypass;
    case CVAction::jump:
    case CVAction::collapse:
        break;
    }
    return std::nullopt;
}

// Whether `focus` takes the combination as its own key, before any shortcut: Qt's own question
// (a shortcut override), which the key recorder answers yes to while recording.
bool claims(QWidget* focus, QKeyCombination combination)
{
    QKeyEvent override(QEvent::ShortcutOverride, combination.key(), combination.keyboardModifiers());
    override.ignore();
    QCoreApplication::sendEvent(focus, &override);
    return override.isAccepted();
}

} // namespace

ShortcutMonitor::ShortcutMonitor(EventStore& store, Options options, QObject* parent)
    : QObject(parent)
    , m_store(&store)
    , m_options(std::move(options))
{
    qApp->installEventFilter(this);
    // The keyboard moved to another window (the user clicked one, a jump raised a terminal): the
    // panel no longer holds it, and has nothing to give back.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget*) {
        if (m_keyboardPanel && QApplication::activeWindow() != m_keyboardPanel)
            letKeyboardGo();
    });
    // The panel's own activation may land after it was given back (asked for by the click that
    // also decided a card and folded the panel): the keyboard then goes on to where it was given.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        QWidget* panel = m_options.panelWindow ? m_options.panelWindow() : nullptr;
        if (!focused || m_keyboardPanel || !m_givenBackTo || !panel || focused != panel->windowHandle())
            return;
        X11Windows::giveKeyboard(*m_givenBackTo);
    });
    if (m_options.input && m_options.input->takesKeys()) {
        m_grabs = new ShortcutGrabs(*m_options.input, this);
        const QPointer<ShortcutMonitor> self(this);
        m_options.input->setKeyHandler([self](const GlobalKeyPress& raw) {
            if (!self)
                return;
            if (const auto press = KeyEventAdapter::fromX11(raw))
                self->globalPress(*press);
        });
    }
}

void ShortcutMonitor::takeKeyboard(QWidget* panel, QWidget* field)
{
    // The field first: when the window becomes active, the focus lands in it.
    if (field)
        field->setFocus(Qt::MouseFocusReason);
    if (m_keyboardPanel == panel) {
        // Held already; asked again should the window manager have passed the request over.
        if (!panel->isActiveWindow())
            panel->activateWindow();
        return;
    }
    // Asked before the panel asks for the keyboard, so the answer is the window that had it.
    m_keyboardBefore = std::make_unique<X11Windows::ActiveWindowQuery>();
    m_keyboardPanel = panel;
    m_givenBackTo.reset();
    if (QWindow* window = panel->windowHandle())
        window->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    // Asked as the user's own request, and the input focus set too: a window manager may refuse
    // an application's request to come in front (focus-stealing prevention, which weighs its
    // time against the window in front), though this one follows the user's click.
    if (!X11Windows::giveKeyboard(static_cast<X11Windows::Window>(panel->winId())))
        panel->activateWindow();
    emit keyboardHeldChanged(true);
}

void ShortcutMonitor::giveKeyboardBack()
{
    release(true);
}

void ShortcutMonitor::letKeyboardGo()
{
    m_givenBackTo.reset();
    release(false);
}

void ShortcutMonitor::release(bool giveBack)
{
    QPointer<QWidget> panel = m_keyboardPanel;
    m_keyboardPanel = nullptr;
    const auto before = std::move(m_keyboardBefore);
    if (!panel)
        return;
    if (QWindow* window = panel->windowHandle())
        window->setFlag(Qt::WindowDoesNotAcceptFocus, true);
    // Set explicitly rather than left to the window manager, which may pick any window (or
    // none) once the panel stops taking the keyboard. Also while the panel's own activation is
    // still on its way (a card decided by the very click that took the keyboard): the keyboard
    // must not land in the folded panel. Had the user moved it to another window since, the
    // hold would have ended then.
    if (giveBack && before) {
        const auto window = before->answer();
        if (window && *window != panel->winId()) {
            X11Windows::giveKeyboard(*window);
            m_givenBackTo = *window;
        }
    }
    emit keyboardHeldChanged(false);
}

ShortcutMonitor::~ShortcutMonitor()
{
    if (qApp)
        qApp->removeEventFilter(this);
    if (m_options.input && m_options.input->takesKeys())
        m_options.input->setKeyHandler({});
}

void ShortcutMonitor::globalPress(const KeyPress& press)
{
    // Only what is taken acts: a key another program got too must not act here as well.
    const auto action = CVShortcuts::action(press);
    const auto binding = action ? CVShortcuts::get(*action) : std::nullopt;
    const bool taken = binding && binding->isGlobal();
    // A taken chord comes here whoever has the keyboard, one of our own windows included: it acts
    // the same there as anywhere, since the card shows it beside its button whatever is in front.
    // Only a widget that claims the combination for itself gets it instead: the settings window's
    // key recorder, so a bound chord can be recorded again, or a text field's own editing key.
    if (QGuiApplication::focusWindow()) {
        QWidget* focus = QApplication::focusWidget();
        const auto combination =
            KeyEventAdapter::toQt(CVShortcut{press.keyCode, press.characters, press.modifiers & KeyBindingRules::mask});
        const bool claimed = focus && combination && claims(focus, *combination);
        if (taken && !claimed) {
            (void)handle(press);
            return;
        }
        if (!focus || !combination)
            return;
        QKeyEvent event(QEvent::KeyPress, combination->key(), combination->keyboardModifiers());
        QCoreApplication::sendEvent(focus, &event);
        return;
    }
    if (action && !taken)
        return;
    (void)handle(press);
}

bool ShortcutMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        // Showing the panel or a card never takes the keyboard; the user's click into the panel
        // (a card, the header, a row, a field) does, so its keys work: the palette, the answers'
        // Alt+digits, Escape.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || !m_options.panelWindow || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
            return false;
        QWidget* panel = m_options.panelWindow();
        if (!panel || widget->window() != panel)
            return false;
        // A press on a control that takes none (a decision control still waiting, or off while
        // the screen is locked) changes nothing, the keyboard included; the control's gate
        // keeps it from reaching the panel behind it.
        if (!widget->isEnabled())
            return false;
        takeKeyboard(panel, isTextField(widget) ? widget : nullptr);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    const auto press = KeyEventAdapter::fromQt(*static_cast<QKeyEvent*>(event));
    if (!press)
        return false;
    return panelKey(widget, *press);
}

bool ShortcutMonitor::panelKey(QWidget* receiver, const KeyPress& press)
{
    QWidget* panel = m_options.panelWindow ? m_options.panelWindow() : nullptr;
    // Keys in the application's other windows (the settings window) are never shortcuts.
    if (!panel || receiver->window() != panel)
        return false;
    // An unhandled key press travels up to the parents; it is looked at once, where it starts.
    QWidget* focus = panel->focusWidget();
    if (receiver != (focus ? focus : panel))
        return false;
    // While the user types a reply, only collapse acts.
    if (isTextField(focus) && CVShortcuts::action(press) != CVAction::collapse)
        return false;
    return handle(press);
}

bool ShortcutMonitor::handle(const KeyPress& press)
{
    if (!CVSettings::shortcutsEnabled())
        return false;
    const auto action = CVShortcuts::action(press);
    if (!action)
        return false;
    return handleAction(*action);
}

bool ShortcutMonitor::handleAction(CVAction action)
{
    if (action == CVAction::collapse) {
        if (!m_options.collapse)
            return false;
        m_options.collapse();
        return true;
    }
    if (!m_store)
        return false;
    if (action == CVAction::jump)
        return jump();
    if (const auto decision = decisionOf(action))
        return decideFront(*decision);
    return false;
}

bool ShortcutMonitor::decideFront(CVDecision decision)
{
    if (m_store->pending().empty() || m_store->privacyHold())
        return false;
    if (m_options.decisionsAllowed && !m_options.decisionsAllowed())
        return false;
    if (!m_options.showsCard || !m_options.decide)
        return false;
    // Copied: deciding changes the queue.
    const std::string front = m_store->pending().front().id;
    if (!m_options.showsCard(front))
        return false;
    return m_options.decide(front, decision);
}

bool ShortcutMonitor::jump()
{
    TerminalJumper* jumper = m_options.jumper ? m_options.jumper : TerminalJumper::shared();
    if (!jumper)
        return false;
    JumpRequest request;
    if (!m_store->pending().empty()) {
        const auto& inbound = m_store->pending().front().inbound;
        request.terminal = inbound.terminal;
        request.tty = inbound.tty;
        request.meta = inbound.termMeta.value_or(request.meta);
        request.host = inbound.host;
    } else {
        const auto sessions = m_store->activeSessions();
        if (sessions.empty())
            return false;
        const auto& session = sessions.front();
        request.terminal = session.terminal;
        request.tty = session.tty;
        request.meta = session.termMeta.value_or(request.meta);
        request.host = session.host;
    }
    (void)jumper->jump(request);
    return true;
}

} // namespace corvelle
