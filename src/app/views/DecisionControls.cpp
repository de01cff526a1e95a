#include "app/views/DecisionControls.h"

#include "app/views/DecisionLook.h"

#include <QAbstractButton>
#include <QEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace corvelle
{
namespace
{

std::function<double()>& defaultClock()
{
    static std::function<double()> clock;
    return clock;
}

} // namespace

DecisionControls::DecisionControls(QWidget* card, std::function<std::string()> cardName)
    : QObject(card)
    , m_card(card)
    , m_cardName(std::move(cardName))
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    // A control comes alive when its wait ends, not a coarse timer's slack later.
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] {
        observe();
        // Each control comes alive as its own wait ends.
        draw();
        if (m_settle.settled(now()) && !m_settledSaid) {
            m_settledSaid = true;
            emit settledOnScreen();
        }
        waitForNext();
    });
    m_card->installEventFilter(this);
}

int DecisionControls::add(QWidget* control, Decides decides, Kind kind)
{
    m_controls.push_back({control, std::move(decides), kind});
    // The control and whatever holds it inside the card: a row pushed down moves only its holder.
    for (QWidget* widget = control; widget && widget != m_card; widget = widget->parentWidget())
        widget->installEventFilter(this);
    // The new control is drawn waiting from the moment it is added; the gate takes in a batch
    // of them (a form adds its rows forty at a time) with two looks over its controls, not one
    // per row.
    if (kind == Kind::drawn) {
        control->setEnabled(false);
        DecisionLook::dim(control, true, std::nullopt, veilClock());
    }
    observeSoon();
    return int(m_controls.size() - 1);
}

void DecisionControls::setDecides(int control, Decides decides)
{
    if (control < 0 || control >= int(m_controls.size()) || m_controls[std::size_t(control)].decides == decides)
        return;
    m_controls[std::size_t(control)].decides = std::move(decides);
    refresh();
}

void DecisionControls::clear()
{
    m_controls.clear();
    refresh();
}

void DecisionControls::setOpen(bool open)
{
    m_open = open;
    draw();
}

int DecisionControls::indexOf(const QObject* control) const
{
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        if (control && m_controls[i].widget == control)
            return int(i);
    }
    return -1;
}

int DecisionControls::pressedControl(const QObject* watched) const
{
    const int control = indexOf(watched);
    return control >= 0 && m_controls[std::size_t(control)].kind != Kind::keyOnly ? control : -1;
}

bool DecisionControls::live(int control) const
{
    return control >= 0 && m_open && m_settle.settled(control, now());
}

std::optional<DecisionTicket> DecisionControls::take(int control, std::vector<std::string> input)
{
    observe();
    if (!live(control)) {
        showRefused(control);
        sayJudged(control, false, false);
        return std::nullopt;
    }
    auto ticket = m_settle.activate(control, now(), std::move(input));
    sayJudged(control, false, ticket.has_value());
    return ticket;
}

std::optional<DecisionLook::Wait> DecisionControls::waitOf(int control) const
{
    // While decisions are off the control waits for no time: it is drawn waiting, with no sweep.
    if (!m_open)
        return std::nullopt;
    const auto stood = m_settle.stoodFor(control, now());
    if (!stood)
        return std::nullopt;
    return DecisionLook::Wait{*stood, DecisionSettle::kSettleSeconds};
}

std::function<double()> DecisionControls::veilClock() const
{
    // The veils outlive a gate that goes first: they then stand still.
    return [gate = QPointer<const DecisionControls>(this), last = 0.0]() mutable {
        if (gate)
            last = gate->now();
        return last;
    };
}

void DecisionControls::showRefused(int control)
{
    if (control < 0 || control >= int(m_controls.size()) || !m_open || !m_settle.stoodFor(control, now())
        || m_settle.settled(control, now()))
        return;
    const Entry& entry = m_controls[std::size_t(control)];
    QWidget* widget = entry.widget;
    // A field lights the row that holds it: its own paint is only the letters typed.
    if (widget && entry.kind == Kind::keyOnly && widget->parentWidget() && widget->parentWidget() != m_card)
        widget = widget->parentWidget();
    if (widget)
        DecisionLook::refused(widget);
    emit refusedWhileWaiting(entry.widget);
}

void DecisionControls::sayJudged(int control, bool pressed, bool taken)
{
    if (control < 0 || control >= int(m_controls.size()))
        return;
    emit judged(
        m_controls[std::size_t(control)].widget, pressed, taken, m_settle.stoodFor(control, now()).value_or(-1));
}

bool DecisionControls::settled() const
{
    return m_settle.settled(now());
}

void DecisionControls::setClock(GateClockPass, std::function<double()> clock)
{
    m_clock = std::move(clock);
    m_settle.hide();
    refresh();
}

void DecisionControls::refresh()
{
    observe();
    draw();
}

void DecisionControls::setDefaultClock(GateClockPass, std::function<double()> clock)
{
    defaultClock() = std::move(clock);
}

double DecisionControls::now() const
{
    if (m_clock)
        return m_clock();
    if (defaultClock())
        return defaultClock()();
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void DecisionControls::observe()
{
    if (!m_card->isVisible()) {
        m_settle.hide();
        m_timer->stop();
        m_settledSaid = false;
        return;
    }
    // Where the window lies, then each control: where it lies on screen (a hidden one as
    // nothing) and what it decides.
    const QRect frame = m_card->window()->geometry();
    std::vector<DecisionSettle::Control> controls;
    controls.reserve(m_controls.size());
    for (const Entry& entry : m_controls) {
        DecisionSettle::Control shown;
        shown.decides = entry.decides;
        if (entry.widget && entry.widget->isVisible()) {
            const QPoint at = entry.widget->mapToGlobal(QPoint(0, 0));
            shown.place = {at.x(), at.y(), entry.widget->width(), entry.widget->height()};
            // A key is not aimed by where its field lies: a field that narrows as a button
            // appears beside it while the user types still takes Return.
            if (entry.kind == Kind::keyOnly)
                shown.place = {1};
        }
        controls.push_back(std::move(shown));
    }
    if (m_settle.show(m_cardName(), {frame.x(), frame.y(), frame.width(), frame.height()}, controls, now())) {
        m_settledSaid = false;
        draw();
        waitForNext();
    }
}

void DecisionControls::observeSoon()
{
    if (m_observeQueued)
        return;
    m_observeQueued = true;
    observe();
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_observeQueued = false;
            observe();
        },
        Qt::QueuedConnection);
}

void DecisionControls::draw()
{
    bool others = false;
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        const Entry& entry = m_controls[i];
        if (!entry.widget)
            continue;
        if (entry.kind != Kind::drawn) {
            others = others || entry.kind == Kind::ownLook;
            continue;
        }
        if (entry.widget->isVisible())
            drawControl(i);
    }
    if (!others)
        return;
    emit lookChanged();
    // Those that draw themselves laid their veils just now: each learns how far its wait has run.
    for (std::size_t i = 0; i < m_controls.size(); ++i) {
        const Entry& entry = m_controls[i];
        if (entry.widget && entry.kind == Kind::ownLook)
            DecisionLook::setWait(entry.widget, waitOf(int(i)), veilClock());
    }
}

void DecisionControls::drawControl(std::size_t control)
{
    // Until it may decide, a control is drawn waiting: it takes no press, no hover and no
    // keyboard focus, and a screen reader hears it unavailable.
    QWidget* widget = m_controls[control].widget;
    const bool enabled = live(int(control));
    widget->setEnabled(enabled);
    DecisionLook::dim(widget, !enabled, waitOf(int(control)), veilClock());
}

void DecisionControls::waitForNext()
{
    const auto next = m_settle.nextSettle(now());
    if (!next) {
        // A change that leaves nothing to wait for (a control hidden, every control forgotten)
        // settles the card at once: said on the timer's next turn like any other settling, so
        // that whoever waits for the word hears it.
        if (!m_settledSaid && m_settle.settled(now()))
            m_timer->start(0);
        else
            m_timer->stop();
        return;
    }
    m_timer->start(std::max(0, int(std::ceil((*next - now()) * 1000))));
}

bool DecisionControls::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (const int control = pressedControl(watched); control >= 0) {
                observe();
                // A release that is no click to take never reaches the control.
                if (!m_settle.release(control, now()) || !live(control)) {
                    if (auto* button = qobject_cast<QAbstractButton*>(watched))
                        button->setDown(false);
                    event->accept();
                    return true;
                }
            }
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (const int control = pressedControl(watched); control >= 0) {
                observe();
                m_settle.press(control, now());
                // The look may lag the clock by a timer's beat: the gate's word counts.
                draw();
                sayJudged(control, true, live(control));
                if (!live(control)) {
                    showRefused(control);
                    // A refused press goes no further: no press look, and no click into the
                    // panel that would take the keyboard.
                    event->accept();
                    return true;
                }
            }
        }
        break;
    case QEvent::Show:
        // Whatever holds the card may move it on screen: the panel window, the pages between.
        if (watched == m_card && !m_watchingHolders) {
            m_watchingHolders = true;
            for (QWidget* holder = m_card->parentWidget(); holder; holder = holder->parentWidget())
                holder->installEventFilter(this);
        }
        observeSoon();
        // A control shown again is drawn as the gate judges it before it is painted, also while
        // the look over the rest is still queued: waiting, as it has not stood shown yet.
        if (const int control = indexOf(watched); control >= 0 && m_controls[std::size_t(control)].kind == Kind::drawn)
            drawControl(std::size_t(control));
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // Every act observes before it is judged, so a press, key or activation never meets a
        // place the gate has not taken in; only the drawn look waits for the queued look.
        observeSoon();
        break;
    case QEvent::Hide: {
        // At once: a control or card hidden and shown again within one turn restarts its wait.
        // A control is taken in by itself, and the rest with the queued look: a page of rows
        // hidden together costs two looks over the controls, not one for each row.
        const int control = indexOf(watched);
        if (control >= 0 && m_card->isVisible()) {
            if (m_settle.hideControl(control, now())) {
                m_settledSaid = false;
                waitForNext();
            }
            observeSoon();
        } else {
            observe();
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvelle
