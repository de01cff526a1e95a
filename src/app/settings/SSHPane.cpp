/*
 * Builds the SSH Remote settings pane: an introduction, a Hosts card listing the saved servers
 * (each with a status dot and a Remove button), and a card offering the ssh config aliases that
 * are not saved yet. The Options hooks for the clock, saved list, aliases, tunnel state, host
 * prompt and alerts take the place of the live sources when they are set. A timer calls tick() to
 * refresh each row's caption and dot. Every change to the saved list goes through reload(), which
 * rereads the servers and rebuild()s both cards. Adding deploys through the tunnel manager with
 * callbacks, and setBusy() keeps the add buttons disabled until the last deployment has answered.
 */
#include "app/settings/SSHPane.h"

#include "app/kit/AgeText.h"
#include "app/kit/CVColor.h"
#include "app/kit/PlainText.h"
#include "app/services/AlertPresenter.h"
#include "app/services/SSHTunnelManager.h"
#include "app/settings/PaneButtons.h"
#include "app/settings/PaneControls.h"
#include "app/settings/SectionCard.h"
#include "app/settings/SettingRow.h"
#include "app/settings/SettingsLook.h"
#include "core/remote/SSHConfigHosts.h"
#include "core/remote/SSHRemote.h"

#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvelle
{

namespace
{

// Diameter of a host's status dot, in points; it is not grown with the text scale.
constexpr int kDotSize = 7;

// A filled circle in one colour. setColour repaints only when the colour differs, because tick()
// sets it on every poll.
class StatusDot final : public QWidget
{
public:
    explicit StatusDot(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        setFixedSize(kDotSize, kDotSize);
    }
    void setColour(const QColor& colour)
    {
        if (colour == m_colour)
            return;
        m_colour = colour;
        update();
    }
    const QColor& colour() const
    {
        return m_colour;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        // The circle fills the whole 7 by 7 widget, antialiased and with no outline.
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_colour;
};

// The introduction: two lines of text on the cards' fill, as wide as the pane.
class IntroBox final : public QWidget
{
public:
    explicit IntroBox(QWidget* parent)
        : QWidget(parent)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 12, 12, 12);
        column->setSpacing(6);
        column->addWidget(PaneControls::label(QStringLiteral("Monitor and approve agents running on another machine."),
                                              SettingsLook::rowLabel(),
                                              SettingsLook::primaryText(),
                                              true,
                                              this));
        column->addWidget(PaneControls::label(
            QStringLiteral("Requires key-based SSH auth. Corvelle deploys a small Python hook client and keeps an "
                           "auto-reconnecting reverse tunnel; approvals ride back over it. Remote sessions show a host "
                           "badge, and Always Allow stays allow-once for them \u2014 persistent rules belong on the "
                           "server."),
            SettingsLook::caption(),
            SettingsLook::secondaryText(),
            true,
            this));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(box, SettingsLook::cardFill());
    }
};

// The secondary text colour with its alpha scaled by `opacity`, used for the muted dot colours.
QColor secondaryAt(double opacity)
{
    return CVColor::scaledAlpha(SettingsLook::secondaryText(), opacity);
}

// 1 gives "1 host found"; 3 gives "3 hosts found".
QString hostsFound(std::size_t count)
{
    return count == 1 ? QStringLiteral("1 host found") : QStringLiteral("%1 hosts found").arg(count);
}

QString deployFailedFor(std::size_t count)
{
    return count == 1 ? QStringLiteral("SSH deploy failed for 1 host")
                      : QStringLiteral("SSH deploy failed for %1 hosts").arg(count);
}

// The saved list refuses such hosts too: ssh would read a leading "-" as an option.
QString refusedHost(const std::string& host)
{
    return QStringLiteral(
               "\u201c%1\u201d cannot be used as an ssh destination: it is empty, starts with \u201c-\u201d, "
               "or holds white space or control characters.")
        .arg(QString::fromStdString(host));
}

} // namespace

SSHPane::SSHPane(QWidget* parent)
    : SSHPane(Options{}, parent)
{
}

SSHPane::SSHPane(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_tunnels(m_options.tunnels)
{
    // Without a clock hook, now is the wall clock in seconds since the epoch, derived from
    // milliseconds so that the fraction is kept.
    if (!m_options.now)
        m_options.now = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    m_tick = m_options.now();
    // The servers hook is filled in once here instead of being checked at each use, because
    // reload() calls it unconditionally.
    if (!m_options.servers)
        m_options.servers = [] { return SSHRemote::load(); };
    m_servers = m_options.servers();
    // The aliases are read only here; reload() rereads the servers but not the aliases.
    m_aliases = m_options.aliases ? m_options.aliases() : SSHConfigHosts::aliases();

    QVBoxLayout* column = PaneControls::cardColumn(this);
    column->addWidget(new IntroBox(this));
    // The two slots hold the cards' places in the column. rebuild() replaces the cards inside the
    // slots, so new cards land between the introduction and the stretch and not at the column's
    // end.
    m_hostsSlot = new QWidget(this);
    auto* hostsLayout = new QVBoxLayout(m_hostsSlot);
    hostsLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_hostsSlot);
    m_aliasesSlot = new QWidget(this);
    auto* slotLayout = new QVBoxLayout(m_aliasesSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_aliasesSlot);
    column->addStretch(1);

    // rebuild() ends with tick(), so captions and dots are already filled before the first poll
    // fires.
    rebuild();

    m_poll = new QTimer(this);
    m_poll->setInterval(kPollMilliseconds);
    connect(m_poll, &QTimer::timeout, this, [this] { tick(); });
    // The timer is a child of the pane, so it stops when the pane is deleted.
    m_poll->start();
}

SSHPane::~SSHPane() = default;

// Chooses the caption in order: a disabled server reads "Disabled" whatever its state, no state
// reads "Not connected", and otherwise the state's kind decides. For example, retrying with a date
// 7.6 seconds after `tick` truncates to 7 and gives "Link dropped — retrying in 7s".
QString SSHPane::status(const SSHServer& server, const std::optional<TunnelState>& state, double tick)
{
    if (!server.enabled)
        return QStringLiteral("Disabled");
    if (!state)
        return QStringLiteral("Not connected");
    switch (state->kind) {
    case TunnelState::Kind::up:
        return QStringLiteral("Connected \u00b7 up %1").arg(ageString(state->date, tick));
    case TunnelState::Kind::retrying: {
        const double left = std::trunc(state->date - tick);
        // A retry time already in the past shows 0s, not a negative count.
        const long long seconds = left > 0 ? static_cast<long long>(left) : 0;
        // The tunnel's reason is written for the log, in lower case; here it starts a status line,
        // which begins with a capital as "Connected" and "Disabled" do.
        QString reason = QString::fromStdString(state->reason);
        if (!reason.isEmpty())
            reason[0] = reason[0].toUpper();
        return QStringLiteral("%1 \u2014 retrying in %2s").arg(reason).arg(seconds);
    }
    case TunnelState::Kind::connecting:
        return QStringLiteral("Connecting\u2026");
    case TunnelState::Kind::stopped:
        break;
    }
    // A stopped tunnel gets the same text as a server with no state.
    return QStringLiteral("Not connected");
}

// Colour order: a disabled server gets 40% of the secondary colour, up gets CVColor::go, retrying
// gets CVColor::amber, and connecting, stopped or no state get 50% of the secondary colour.
QColor SSHPane::statusColor(const SSHServer& server, const std::optional<TunnelState>& state)
{
    if (!server.enabled)
        return secondaryAt(0.4);
    if (state && state->kind == TunnelState::Kind::up)
        return CVColor::go();
    if (state && state->kind == TunnelState::Kind::retrying)
        return CVColor::amber();
    return secondaryAt(0.5);
}

// Keeps, in config order, the aliases that no saved server matches exactly by host. An alias
// "prod" is therefore still pending when only "deploy@prod" is saved.
std::vector<std::string> SSHPane::pending() const
{
    std::vector<std::string> left;
    for (const std::string& alias : m_aliases) {
        const bool saved = std::any_of(
            m_servers.begin(), m_servers.end(), [&](const SSHServer& server) { return server.host == alias; });
        if (!saved)
            left.push_back(alias);
    }
    return left;
}

// When the state hook is set, it answers for every host, nullopt included, and the tunnel manager
// is not asked. Without either, a host has no state.
std::optional<TunnelState> SSHPane::stateOf(const std::string& host) const
{
    if (m_options.state)
        return m_options.state(host);
    if (!m_tunnels)
        return std::nullopt;
    const auto& states = m_tunnels->state();
    const auto found = states.find(host);
    if (found == states.end())
        return std::nullopt;
    return found->second;
}

// Refreshes only the captions and dots of the existing rows; servers saved or removed elsewhere
// appear only after the next reload().
void SSHPane::tick()
{
    m_tick = m_options.now();
    for (HostRow& row : m_rows) {
        const auto state = stateOf(row.server.host);
        row.row->setCaption(status(row.server, state, m_tick));
        // The cast holds because rebuild() stores a StatusDot as every row's dot.
        static_cast<StatusDot*>(row.dot)->setColour(statusColor(row.server, state));
    }
}

void SSHPane::reload()
{
    m_servers = m_options.servers();
    rebuild();
}

void SSHPane::rebuild()
{
    // The cards are made anew; the old ones go once control is back in the event loop, since
    // the button that asked for this may be one of theirs.
    for (SectionCard* old : {m_hosts, m_aliasesCard}) {
        if (old) {
            old->hide();
            old->deleteLater();
        }
    }
    // The old card stays in the slot, hidden, until its deletion, so the slot shows only this new
    // card.
    m_hosts = new SectionCard(QStringLiteral("Hosts"), std::nullopt, m_hostsSlot);
    m_hostsSlot->layout()->addWidget(m_hosts);
    // The row and button lists are cleared together with the cards, so tick() and setBusy() never
    // reach widgets that are waiting for deletion.
    m_rows.clear();
    m_addButtons.clear();
    const std::vector<std::string> left = pending();

    if (m_servers.empty())
        m_hosts->addRow(new SettingRow(QStringLiteral("No hosts configured yet"), std::nullopt, true));
    for (const SSHServer& server : m_servers) {
        auto* control = new QWidget;
        auto* line = new QHBoxLayout(control);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* dot = new StatusDot(control);
        line->addWidget(dot, 0, Qt::AlignVCenter);
        auto* remove = PaneButtons::small(QStringLiteral("Remove"), control);
        // The host is copied into the click handler, so the click still names the right host after
        // a reload replaces m_servers.
        const std::string host = server.host;
        connect(remove, &QPushButton::clicked, this, [this, host] { this->remove(host); });
        line->addWidget(remove);
        auto* row = new SettingRow(QString::fromStdString(server.host), QString(), true, control);
        // Each row is named after its host, so it can be found by the host string.
        row->setObjectName(QString::fromStdString(server.host));
        m_hosts->addRow(row);
        m_rows.push_back(HostRow{server, row, dot});
    }
    // A new Add host button is made on every rebuild; the setBusy(m_busy) below gives it the
    // current busy text and state.
    m_addHost = PaneButtons::small(QStringLiteral("Add host\u2026"));
    connect(m_addHost, &QPushButton::clicked, this, [this] { addHost(); });
    m_hosts->addRow(
        new SettingRow(QStringLiteral("Add a host"), QStringLiteral("user@hostname"), !left.empty(), m_addHost));

    m_aliasesCard = nullptr;
    m_addAll = nullptr;
    if (!left.empty()) {
        // Headings are drawn in capitals, which would misspell a path: the path is in the caption.
        m_aliasesCard = new SectionCard(
            QStringLiteral("Found in your SSH config"),
            QStringLiteral("Adding deploys the hook client to that machine over SSH, so it only happens when you ask."),
            m_aliasesSlot);
        m_addAll = PaneButtons::small(QStringLiteral("Add all"));
        // Add all calls pending() when it is clicked, not when the card is built.
        connect(m_addAll, &QPushButton::clicked, this, [this] { add(pending()); });
        m_aliasesCard->addRow(
            new SettingRow(hostsFound(left.size()), QStringLiteral("Every alias in ~/.ssh/config."), true, m_addAll));
        for (std::size_t i = 0; i < left.size(); ++i) {
            auto* button = PaneButtons::small(QStringLiteral("Add"));
            const std::string alias = left[i];
            connect(button, &QPushButton::clicked, this, [this, alias] { add({alias}); });
            auto* row = new SettingRow(QString::fromStdString(alias), std::nullopt, i + 1 < left.size(), button);
            row->setObjectName(QString::fromStdString(alias));
            m_aliasesCard->addRow(row);
            m_addButtons.push_back(button);
        }
        m_aliasesSlot->layout()->addWidget(m_aliasesCard);
    }
    // Without pending aliases the slot is hidden, so the column shows no empty space for it.
    m_aliasesSlot->setVisible(m_aliasesCard != nullptr);
    // Applies the busy state to the new buttons, so a reload in the middle of a deployment chain
    // keeps them disabled.
    setBusy(m_busy);
    tick();
}

// Add host and Add all read "Deploying…" while busy. Those two and every alias Add button are
// disabled; the Remove buttons stay enabled.
void SSHPane::setBusy(bool busy)
{
    m_busy = busy;
    const QString deploying = QStringLiteral("Deploying\u2026");
    m_addHost->setText(busy ? deploying : QStringLiteral("Add host\u2026"));
    m_addHost->setEnabled(!busy);
    if (m_addAll) {
        m_addAll->setText(busy ? deploying : QStringLiteral("Add all"));
        m_addAll->setEnabled(!busy);
    }
    for (QPushButton* button : m_addButtons)
        button->setEnabled(!busy);
}

// Without a tunnel manager nothing is removed, but the pane still reloads from the servers hook.
void SSHPane::remove(const std::string& host)
{
    if (m_tunnels)
        m_tunnels->removeServer(host);
    reload();
}

void SSHPane::alert(const QString& message, const QString& text)
{
    // The alerts hook, when set, receives the alert in place of the shared presenter.
    AlertPresenter& alerts = m_options.alerts ? *m_options.alerts : AlertPresenter::shared();
    alerts.present(AlertSpec{message, text, {}});
}

void SSHPane::addHost()
{
    // Only one deployment runs at a time; add() checks the same flag.
    if (m_busy)
        return;
    const std::optional<QString> typed = m_options.askHost ? m_options.askHost() : askHostDialog();
    if (!typed)
        return;
    const QString host = trimmedSpacesAndTabs(*typed);
    // An empty entry, or a pane with no tunnel manager, ends here silently, before the pane is
    // marked busy.
    if (host.isEmpty() || !m_tunnels)
        return;
    const std::string destination = host.toStdString();
    // The host is checked before the pane turns busy, so a refused host only raises an alert and
    // no deployment starts.
    if (!SSHServer::isSafeHost(destination)) {
        alert(QStringLiteral("SSH deploy failed"), refusedHost(destination));
        return;
    }
    setBusy(true);
    // The pane may be deleted before the deployment answers; the guarded pointer then turns the
    // callback into a no-op.
    QPointer<SSHPane> self(this);
    m_tunnels->addServer(destination, [self](std::optional<std::string> error) {
        if (!self)
            return;
        if (error)
            self->alert(QStringLiteral("SSH deploy failed"), QString::fromStdString(*error));
        // m_busy is cleared directly, not through setBusy(false): reload() makes new buttons, and
        // its setBusy(m_busy) applies the cleared state to them.
        self->m_busy = false;
        self->reload();
    });
}

void SSHPane::add(std::vector<std::string> aliases)
{
    if (!m_tunnels || m_busy)
        return;
    setBusy(true);
    // Starts the chain at index 0 with no failures; deployNext passes both on from step to step.
    deployNext(std::move(aliases), 0, {});
}

void SSHPane::deployNext(std::vector<std::string> aliases, std::size_t next, QStringList failures)
{
    // One host at a time, in order; a host that fails is noted and the rest are still tried, and
    // one alert at the end lists every failure.
    if (next == aliases.size() || !m_tunnels) {
        // The chain also ends when there is no tunnel manager; it then reports only the failures
        // gathered so far.
        m_busy = false;
        reload();
        if (!failures.isEmpty())
            alert(deployFailedFor(static_cast<std::size_t>(failures.size())), failures.join(QStringLiteral("\n")));
        return;
    }
    // Copied here because `aliases` is moved into the callback below.
    const std::string alias = aliases[next];
    const auto deployNextLater =
        [](QPointer<SSHPane> self, std::vector<std::string> aliases, std::size_t next, QStringList failures) {
            // The next deployment starts from the event loop, never inside this one's completion.
            QTimer::singleShot(0, self, [self, aliases = std::move(aliases), next, failures = std::move(failures)] {
                if (self)
                    self->deployNext(aliases, next + 1, failures);
            });
        };
    // A refused alias is recorded without calling the manager, and the chain still moves on
    // through the event loop.
    if (!SSHServer::isSafeHost(alias)) {
        failures << QString::fromStdString(alias) + QStringLiteral(": ") + refusedHost(alias);
        deployNextLater(this, std::move(aliases), next, std::move(failures));
        return;
    }
    QPointer<SSHPane> self(this);
    m_tunnels->addServer(
        alias,
        [self, aliases = std::move(aliases), next, alias, failures = std::move(failures), deployNextLater](
            std::optional<std::string> error) mutable {
            if (!self)
                return;
            if (error)
                failures << QString::fromStdString(alias + ": ") + QString::fromStdString(*error).trimmed();
            // Reloading after each host moves a deployed alias from the alias card into the Hosts
            // list before the next host starts; m_busy stays set throughout.
            self->reload();
            deployNextLater(self, std::move(aliases), next, std::move(failures));
        });
}

// Runs a modal dialog on the stack. Deploy & Connect, the default button, returns the field's text
// untrimmed; Cancel or closing the dialog returns nullopt.
std::optional<QString> SSHPane::askHostDialog()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Add SSH Server"));
    auto* column = new QVBoxLayout(&dialog);
    auto* message = new QLabel(QStringLiteral("Add SSH Server"), &dialog);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    column->addWidget(message);
    auto* informative = new QLabel(
        QStringLiteral("user@host, with key-based auth. Corvelle deploys its hook client and opens a reverse tunnel."),
        &dialog);
    informative->setWordWrap(true);
    column->addWidget(informative);
    auto* field = new QLineEdit(&dialog);
    field->setPlaceholderText(QStringLiteral("deploy@my-server"));
    field->setFixedSize(240, 24);
    column->addWidget(field);
    auto* buttons = new QDialogButtonBox(&dialog);
    auto* deploy = buttons->addButton(QStringLiteral("Deploy & Connect"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    deploy->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(buttons);
    dialog.activateWindow();
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return field->text();
}

} // namespace corvelle
