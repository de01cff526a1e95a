/*
 * Builds the Labs pane: the web dashboard switch and port, a disabled lock-screen switch, and a
 * command-line note. The pane keeps two values: `m_dashboardOn` and `m_port`, the port to use when
 * on. The stored `dashboardPort` is 0 when off and the port otherwise. The toggle and Return both
 * end in `store`, which writes the setting, calls `applyDashboardSetting`, and then `showServer`.
 * `showServer` brings the switch and buttons into line with what the `DashboardServer` actually
 * listens on. Notes about the last action appear as the port row's caption.
 */
#include "app/settings/LabsPane.h"

#include "app/kit/CVFont.h"
#include "app/kit/PlainText.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/DashboardServer.h"
#include "app/settings/CVToggle.h"
#include "app/settings/PaneButtons.h"
#include "app/settings/PaneControls.h"
#include "app/settings/SecondsField.h"
#include "app/settings/SectionCard.h"
#include "app/settings/SettingRow.h"
#include "app/settings/SettingsLook.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace corvelle
{

namespace
{

constexpr int kPortFieldWidth = 64;

QString portFieldStyle()
{
    return QStringLiteral("QLineEdit { background: rgba(255, 255, 255, 18); color: %1;"
                          " border: 1px solid rgba(255, 255, 255, 40); border-radius: 5px; padding: 2px 4px; }")
        .arg(SettingsLook::primaryText().name());
}

} // namespace

LabsPane::LabsPane(QWidget* parent)
    : LabsPane(Options{}, parent)
{
}

LabsPane::LabsPane(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    // A stored value that `isServingPort` accepts counts as on. Otherwise, for example a stored 0,
    // the pane starts off and the field shows `kDefaultPort`.
    const qint64 stored = CVSettings::dashboardPort();
    m_dashboardOn = isServingPort(stored);
    m_port = m_dashboardOn ? int(stored) : kDefaultPort;

    QVBoxLayout* column = PaneControls::cardColumn(this);

    auto* web = new SectionCard(QStringLiteral("Web dashboard"),
                                QStringLiteral("Off by default. Read-only, bound to 127.0.0.1, and protected by a "
                                               "per-launch key. Open it with the Open button above."),
                                this);
    // Every flip of the switch goes through `setDashboardOn`, which stores at once.
    m_toggle = new CVToggle(m_dashboardOn, [this](bool on) { setDashboardOn(on); });
    m_toggle->setObjectName(QStringLiteral("dashboardToggle"));
    web->addRow(new SettingRow(QStringLiteral("Run the dashboard"),
                               QStringLiteral("Sessions and pending approvals in a browser."),
                               true,
                               m_toggle));
    auto* portControl = new QWidget;
    auto* portLine = new QHBoxLayout(portControl);
    portLine->setContentsMargins(0, 0, 0, 0);
    portLine->setSpacing(8);
    m_portField = new QLineEdit(QString::number(m_port), portControl);
    m_portField->setObjectName(QStringLiteral("portField"));
    m_portField->setFixedWidth(SettingsLook::controlWidth(kPortFieldWidth));
    m_portField->setStyleSheet(portFieldStyle());
    m_portField->setFont(SettingsLook::rowLabel().toQFont());
    // Typing changes the pane's port; only Return stores it.
    connect(m_portField, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Text that does not parse leaves `m_port` as it was. Nothing is stored until Return.
        if (const auto number = SecondsField::parse(text))
            m_port = *number;
    });
    connect(m_portField, &QLineEdit::returnPressed, this, [this] { submitPort(); });
    portLine->addWidget(m_portField);
    m_open = PaneButtons::small(QStringLiteral("Open"), portControl);
    m_open->setObjectName(QStringLiteral("openButton"));
    m_open->setEnabled(m_dashboardOn);
    connect(m_open, &QPushButton::clicked, this, [this] { openDashboard(); });
    portLine->addWidget(m_open);
    m_copy = PaneButtons::small(QStringLiteral("Copy address"), portControl);
    m_copy->setObjectName(QStringLiteral("copyButton"));
    m_copy->setToolTip(QStringLiteral("The address with this launch's key, for a browser of your choice"));
    m_copy->setEnabled(m_dashboardOn);
    connect(m_copy, &QPushButton::clicked, this, [this] { copyAddress(); });
    portLine->addWidget(m_copy);
    // Failures the user met here are said under the port, in one line; the log keeps the detail.
    m_portRow = new SettingRow(QStringLiteral("Port"), std::nullopt, false, portControl);
    web->addRow(m_portRow);
    column->addWidget(web);

    auto* experiments = new SectionCard(QStringLiteral("Experiments"), std::nullopt, this);
    // The desktop offers no window space above its lock screen: the switch shows the stored
    // value and cannot be changed here.
    m_lockScreen = new CVToggle(CVSettings::lockScreenNotch(), {});
    m_lockScreen->setObjectName(CVSettings::lockScreenNotch.key);
    // Without a setter the switch could not store anything; disabling it also shows that.
    m_lockScreen->setEnabled(false);
    auto* lockScreenRow = new SettingRow(QStringLiteral("Panel over lock screen"),
                                         QStringLiteral("Not available on this platform: the desktop keeps no window "
                                                        "above its lock screen."),
                                         false,
                                         m_lockScreen);
    // The whole row reads as unavailable, its title included, not only its switch.
    lockScreenRow->setEnabled(false);
    experiments->addRow(lockScreenRow);
    column->addWidget(experiments);

    auto* commandLine =
        new SectionCard(QStringLiteral("Command line"),
                        QStringLiteral("Add ~/.corvelle/bin to your PATH to run corvelle by its name alone."),
                        this);
    // No parent is given; the `SettingRow` takes the label as its control.
    auto* folder = plainLabel(
        QStringLiteral("~/.corvelle/bin"), CVFont::mono(11, QFont::Medium), SettingsLook::secondaryText(), nullptr);
    commandLine->addRow(new SettingRow(QStringLiteral("corvelle"),
                                       QStringLiteral("list \u00b7 approve \u00b7 deny \u00b7 send \u00b7 interrupt "
                                                      "\u00b7 model"),
                                       false,
                                       folder));
    column->addWidget(commandLine);
    // The stretch keeps the cards together at the top when the pane is taller than they are.
    column->addStretch(1);

    // With a server to ask, the switch shows whether it serves, not only what was stored.
    showServer();
}

void LabsPane::setDashboardOn(bool on)
{
    m_dashboardOn = on;
    // Turning on with a port below 1 uses `kDefaultPort`; turning off stores 0. `store` then sets
    // `m_dashboardOn` again from the value it actually stored.
    store(on ? (m_port >= 1 ? m_port : kDefaultPort) : 0);
}

void LabsPane::submitPort()
{
    if (const auto number = SecondsField::parse(m_portField->text()))
        m_port = *number;
    // While off, 0 is stored and the typed port stays only in `m_port`, to be used the next time
    // the switch is turned on.
    store(m_dashboardOn ? m_port : 0);
}

void LabsPane::store(qint64 value)
{
    // A value `isServingPort` rejects is stored as 0, which turns the dashboard off.
    if (!isServingPort(value))
        value = 0;
    CVSettings::dashboardPort.set(value);
    // The callback runs after the setting is written, so it sees the new value.
    if (m_options.applyDashboardSetting)
        m_options.applyDashboardSetting();
    // The switch and "Open" follow what was stored: a port out of range turns the dashboard off,
    // and the switch says so instead of showing on over a stopped server.
    m_dashboardOn = isServingPort(value);
    // The previous note is cleared before `showServer`, which may set a fresh failure note.
    setNote({});
    showServer();
}

void LabsPane::showServer()
{
    // A server that could not listen leaves the switch off, with the reason beside it.
    if (m_options.dashboard) {
        // The failure is noted only when the user asked for the dashboard, the server reports port
        // 0, and it gave a reason.
        if (m_dashboardOn && m_options.dashboard->port() == 0 && !m_options.dashboard->failure().isEmpty())
            setNote(m_options.dashboard->failure() + QLatin1Char('.'));
        // With a server present, the server's own port decides the switch, whatever was stored.
        m_dashboardOn = m_options.dashboard->port() != 0;
    }
    {
        // The toggle's signals are blocked while it is set from code, then its repaint is
        // requested explicitly.
        const QSignalBlocker quiet(m_toggle);
        m_toggle->setChecked(m_dashboardOn);
    }
    m_toggle->update();
    m_open->setEnabled(m_dashboardOn);
    m_copy->setEnabled(m_dashboardOn);
}

void LabsPane::setNote(const QString& text)
{
    // An empty text removes the caption instead of showing an empty line.
    m_portRow->setCaption(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
}

QString LabsPane::note() const
{
    // Returns the caption text only while it is visible within the pane, else an empty string.
    return m_portRow->caption()->isVisibleTo(this) ? m_portRow->caption()->text() : QString();
}

void LabsPane::copyAddress()
{
    // Nothing is copied without a server or while it is not listening.
    if (!m_options.dashboard || m_options.dashboard->port() == 0)
        return;
    QGuiApplication::clipboard()->setText(QString::fromStdString(m_options.dashboard->pageURL()));
    setNote(QStringLiteral("Address copied, with this launch's key: paste it into a browser."));
}

void LabsPane::openDashboard()
{
    if (!m_options.dashboard || m_options.dashboard->port() == 0)
        return;
    const QString noBrowser = QStringLiteral("No browser could be opened. Copy the address and paste it into one.");
    // Any earlier note is cleared before a new attempt.
    setNote({});
    // The opener may report after the pane is gone; the guarded pointer skips the note then.
    QPointer<LabsPane> self(this);
    const bool written = m_options.dashboard->openPage([self, noBrowser](std::optional<QString> failure) {
        if (self && failure)
            self->setNote(noBrowser);
    });
    // `openPage` returning false means the page was not written; that is reported at once,
    // separately from the later browser-opening failure.
    if (!written)
        setNote(QStringLiteral("The page that hands the key to the browser could not be written (see the log)."));
}

} // namespace corvelle
