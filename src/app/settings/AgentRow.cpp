/*
 * Builds one row of the settings window's agent list and runs its Connect, repair and Disconnect
 * buttons. completed() fills the Source's unset callbacks (detection, hook health, change plan)
 * with defaults, and the constructor reads them once: an undetected agent gets a dimmed icon and
 * "Not installed" only, while a detected one gets a status label from status(), a primary button
 * when that status has one, a Disconnect button when hooks are installed, and a detail line from
 * detail(). toggle sends a plan through HookConnectionReview::applyOne and calls the changed
 * callback unless the user cancelled. paintEvent draws a divider under every row but the last.
 */
#include "app/settings/AgentRow.h"

#include "app/kit/AgentIcon.h"
#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/PlainText.h"
#include "app/kit/SymbolIcon.h"
#include "app/services/AlertPresenter.h"
#include "app/settings/PaneControls.h"
#include "app/settings/SettingsLook.h"
#include "app/shell/HookConnectionReview.h"
#include "core/agents/AgentHookInstaller.h"
#include "platform/AppLayout.h"

#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace corvelle
{
namespace
{

// The main line's left and right margin, and where the divider starts; the detail line is indented
// by kDetailInset on both sides.
constexpr int kSideInset = 12;
constexpr int kDetailInset = 40;

/// The status of a detected agent: its symbol before the text, both in the status colour.
class StatusLabel final : public QLabel
{
public:
    StatusLabel(const AgentRow::Status& status, QWidget* parent)
        : QLabel(status.text, parent)
        , m_symbol(status.symbol)
        , m_colour(status.colour)
    {
        setTextFormat(Qt::PlainText);
        setFont(SettingsLook::caption().toQFont());
        QPalette palette = this->palette();
        palette.setColor(QPalette::WindowText, m_colour);
        setPalette(palette);
        setIndent(0);
        // The left margin leaves room for the symbol, which paintEvent draws over it, plus a
        // 4-pixel gap before the text.
        setContentsMargins(iconSide() + 4, 0, 0, 0);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QLabel::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double side = iconSide();
        // The symbol box is centred vertically: a height of 20 and a side of 13 put its top at
        // 3.5.
        const QRectF box(0, (height() - side) / 2.0, side, side);
        SymbolIcon::paint(painter, box, m_symbol, SettingsLook::caption().size, m_colour);
    }

private:
    int iconSide() const
    {
        // Rounded up so the margin never cuts the symbol: a box side of 12.3 gives 13.
        return static_cast<int>(std::ceil(SymbolIcon::boxSide(SettingsLook::caption().size)));
    }

    QString m_symbol;
    QColor m_colour;
};

} // namespace

// Works on a copy and fills only the callbacks left unset, so a caller may replace any subset of
// them.
AgentRow::Source AgentRow::Source::completed() const
{
    Source source = *this;
    if (!source.detected)
        source.detected = [](const AgentSpec& spec) { return spec.isDetected(); };
    if (!source.health)
        source.health = [](const AgentSpec& spec) { return AgentHookInstaller(spec).health(); };
    if (!source.plan) {
        source.plan = [](const AgentSpec& spec, bool connecting) {
            // A hook program is passed only when connecting; a disconnect plan gets none.
            const auto hookSource = connecting ? AppLayout::hookProgram() : std::nullopt;
            return AgentHookInstaller(spec).connectionPlan(connecting, hookSource);
        };
    }
    return source;
}

AgentRow::Status AgentRow::status(HookConnectionHealth::State state)
{
    // notConnected, and any value outside the three listed, ends at the last return.
    switch (state) {
    case HookConnectionHealth::State::needsRepair:
        return {QStringLiteral("Needs repair"),
                QStringLiteral("exclamationmark.triangle.fill"),
                CVColor::amber(),
                QStringLiteral("Review repair\u2026")};
    case HookConnectionHealth::State::configured:
        return {QStringLiteral("Configured"), QStringLiteral("checkmark.circle.fill"), CVColor::go(), std::nullopt};
    case HookConnectionHealth::State::notConnected:
        break;
    }
    return {QStringLiteral("Not connected"), QStringLiteral("circle"), textAt(0.52), QStringLiteral("Connect\u2026")};
}

QString AgentRow::detail(const HookConnectionHealth& health, const AgentSpec& spec)
{
    // The first issue, when there is one, replaces the folder text entirely.
    if (!health.issues.empty())
        return QString::fromStdString(health.issues.front());
    // Each row names its own agent's folder, so eight rows do not repeat one line.
    QString folder = QFile::decodeName(spec.configDirURL().c_str());
    const QString home = QDir::homePath();
    // The home prefix becomes "~" only when a '/' follows it and home is neither empty nor "/":
    // with home /home/a, /home/a/.cfg becomes ~/.cfg, while /home/ab/x stays as it is.
    if (!home.isEmpty() && home != QLatin1String("/") && folder.startsWith(home + QLatin1Char('/')))
        folder = QStringLiteral("~") + folder.mid(home.size());
    if (health.state == HookConnectionHealth::State::configured)
        return QStringLiteral("Hooked in through %1. Live activity appears when the agent sends an event.").arg(folder);
    return QStringLiteral("Connecting changes files in %1; each change is shown for review first.").arg(folder);
}

AgentRow::AgentRow(AgentSpec spec, bool isLast, std::function<void()> changed, Source source, QWidget* parent)
    : QWidget(parent)
    , m_spec(std::move(spec))
    , m_isLast(isLast)
    , m_changed(std::move(changed))
    , m_source(source.completed())
{
    // Detection is read once; the row does not change later, so the owner rebuilds rows through
    // the changed callback.
    const bool detected = m_source.detected(m_spec);
    auto* stack = new QVBoxLayout(this);
    // Every row but the last keeps a 1-pixel bottom margin for the divider paintEvent draws.
    stack->setContentsMargins(0, 0, 0, isLast ? 0 : 1);
    stack->setSpacing(0);

    auto* line = new QHBoxLayout;
    line->setContentsMargins(kSideInset, 8, kSideInset, 8);
    line->setSpacing(10);
    auto* icon = new AgentIcon(QString::fromStdString(m_spec.id), CVFont::scaledSize(18), this);
    if (!detected) {
        // The opacity effect is a child of the icon and goes with it.
        auto* dim = new QGraphicsOpacityEffect(icon);
        dim->setOpacity(0.3);
        icon->setGraphicsEffect(dim);
    }
    line->addWidget(icon, 0, Qt::AlignVCenter);
    m_name = PaneControls::label(QString::fromStdString(m_spec.name),
                                 SettingsLook::rowLabel(),
                                 detected ? SettingsLook::primaryText() : SettingsLook::secondaryText(),
                                 false,
                                 this);
    m_name->setObjectName(QStringLiteral("nameLabel"));
    line->addWidget(m_name, 0, Qt::AlignVCenter);
    line->addStretch(1);
    line->addSpacing(12);

    // An undetected agent stops here: health is never queried, and no status, buttons or detail
    // line are created.
    if (!detected) {
        m_notInstalled = PaneControls::label(
            QStringLiteral("Not installed"), SettingsLook::caption(), SettingsLook::secondaryText(), false, this);
        m_notInstalled->setObjectName(QStringLiteral("notInstalledLabel"));
        line->addWidget(m_notInstalled, 0, Qt::AlignVCenter);
        stack->addLayout(line);
        return;
    }

    const HookConnectionHealth health = m_source.health(m_spec);
    const Status shown = status(health.state);
    m_status = new StatusLabel(shown, this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    line->addWidget(m_status, 0, Qt::AlignVCenter);
    // "Configured" has no primary button, so such a row shows at most Disconnect; "Connect…" and
    // "Review repair…" both call toggle(true).
    if (shown.primary) {
        m_primary = PaneControls::smallButton(*shown.primary, this);
        m_primary->setObjectName(QStringLiteral("primaryButton"));
        connect(m_primary, &QPushButton::clicked, this, [this] { toggle(true); });
        line->addWidget(m_primary, 0, Qt::AlignVCenter);
    }
    // Disconnect depends on installed events, not on the state, so a row that needs repair can
    // show both buttons.
    if (!health.installedEvents.empty()) {
        m_disconnect = PaneControls::smallButton(QStringLiteral("Disconnect\u2026"), this);
        m_disconnect->setObjectName(QStringLiteral("disconnectButton"));
        connect(m_disconnect, &QPushButton::clicked, this, [this] { toggle(false); });
        line->addWidget(m_disconnect, 0, Qt::AlignVCenter);
    }
    stack->addLayout(line);

    m_detail =
        PaneControls::label(detail(health, m_spec), SettingsLook::caption(), SettingsLook::secondaryText(), true, this);
    m_detail->setObjectName(QStringLiteral("detailLabel"));
    m_detail->setContentsMargins(kDetailInset, 0, kDetailInset, 8);
    stack->addWidget(m_detail);
}

void AgentRow::toggle(bool connect)
{
    const auto applied = HookConnectionReview::applyOne(m_source.plan(m_spec, connect));
    // On an error the alert is shown and the changed callback still runs; only a cancel returns
    // early.
    if (!applied) {
        AlertPresenter::shared().present(
            AlertSpec{QStringLiteral("Could not update %1").arg(QString::fromStdString(m_spec.name)),
                      QString::fromStdString(applied.error().message),
                      {}});
    } else if (!applied.value()) {
        return; // Cancelled: nothing changed, the rows stay as they are.
    }
    if (m_changed)
        m_changed();
}

void AgentRow::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (m_isLast)
        return;
    QPainter painter(this);
    painter.setPen(QPen(SettingsLook::divider(), 1));
    // The 1-pixel pen is centred on the last pixel row, the one the bottom margin leaves free, and
    // runs from the side inset to the right edge.
    const double y = height() - 0.5;
    painter.drawLine(QPointF(kSideInset, y), QPointF(width(), y));
}

} // namespace corvelle
