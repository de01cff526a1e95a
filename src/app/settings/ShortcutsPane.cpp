/*
 * Builds the Shortcuts pane as three cards, Global, Keys and Panel, with one `ShortcutField` row
 * per action in the Keys card. A timer polls accessibility trust and updates the Global row's
 * caption, its grant control and the Keys card's footnote together. Changes from `ShortcutGrabs`
 * rewrite the key rows' captions with a note for keys that work only in the panel. The enable
 * switch dims the rows it governs. A binding change rebuilds every key row on a later event-loop
 * turn, so that stored values, notes and dimming are read afresh.
 */
#include "app/settings/ShortcutsPane.h"

#include "app/kit/CVColor.h"
#include "app/kit/SymbolIcon.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/CVShortcut.h"
#include "app/prefs/CVShortcuts.h"
#include "app/prefs/Defaults.h"
#include "app/prefs/ShortcutGrabs.h"
#include "app/settings/CVToggle.h"
#include "app/settings/GrantControl.h"
#include "app/settings/KeyCap.h"
#include "app/settings/PaneControls.h"
#include "app/settings/SectionCard.h"
#include "app/settings/SettingRow.h"
#include "app/settings/SettingsLook.h"
#include "app/settings/ShortcutField.h"
#include "platform/AccessibilityTrust.h"

#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace corvelle
{
namespace
{

// The fixed first line of each key row's caption; `showGrabs` appends the grab note below it.
QString caption(CVAction action)
{
    switch (action) {
    case CVAction::approve:
        return QStringLiteral("Allow the permission card the panel shows, and only while it shows it.");
    case CVAction::deny:
        return QStringLiteral("Refuse it \u2014 the agent is told no.");
    case CVAction::alwaysAllow:
        return QStringLiteral("Allow and persist a rule for this tool. No key unless you record one.");
    case CVAction::bypass:
        return QStringLiteral("Allow, then auto-approve the rest of this session. No key unless you record one.");
    case CVAction::jump:
        return QStringLiteral("Focus the exact tab or pane the agent is in.");
    case CVAction::collapse:
        return QStringLiteral("Collapse the expanded panel. Escape works while the panel has the keyboard.");
    }
    return {};
}

// The row's line about its key, when it is not Corvelle's.
std::optional<QString> grabNote(ShortcutGrabs::State state, CVAction action)
{
    // An unbound action gets no note, whatever its grab state.
    const auto binding = CVShortcuts::get(action);
    if (!binding)
        return std::nullopt;
    const QString key = QString::fromStdString(binding->display());
    switch (state) {
    case ShortcutGrabs::State::heldElsewhere:
        return QStringLiteral("Another program holds %1: it works only in the panel.").arg(key);
    case ShortcutGrabs::State::noSuchKey:
        return QStringLiteral("No key of this keyboard types %1: it works only in the panel.").arg(key);
    case ShortcutGrabs::State::lost:
        return QStringLiteral("Corvelle lost the keys it took from other programs: %1 works only in the panel.")
            .arg(key);
    case ShortcutGrabs::State::notTaken:
    case ShortcutGrabs::State::asking:
    case ShortcutGrabs::State::taken:
        break;
    }
    return std::nullopt;
}

} // namespace

// Only the Global shortcuts row and the key rows follow the switch; the switch itself and the
// palette row never dim.
bool ShortcutsPane::dimmed(Row row, bool shortcutsOn)
{
    switch (row) {
    case Row::globalShortcuts:
    case Row::actionKey:
        return !shortcutsOn;
    case Row::enableSwitch:
    case Row::palette:
        return false;
    }
    return false;
}

ShortcutsPane::ShortcutsPane(QWidget* parent)
    : ShortcutsPane(Options{}, parent)
{
}

ShortcutsPane::ShortcutsPane(Options options, QWidget* parent)
    : QWidget(parent)
    , m_options(options)
{
    // Read before the Keys card is made, so its first footnote matches the trust answer.
    m_axGranted = trust().isTrusted();

    QVBoxLayout* column = PaneControls::cardColumn(this);

    // Global.
    auto* global = new SectionCard(QStringLiteral("Global"), std::nullopt, this);
    m_enable = PaneControls::toggle(CVSettings::shortcutsEnabled);
    global->addRow(new SettingRow(QStringLiteral("Enable keyboard shortcuts"),
                                  QStringLiteral("Turn every shortcut off without losing the mappings."),
                                  true,
                                  m_enable));
    m_access = new GrantControl;
    // Starts with an empty caption; the `pollTrust` call at the end of the constructor fills it.
    m_accessibilityRow = new SettingRow(QStringLiteral("Global shortcuts"), QString(), false, m_access);
    m_accessibilityRow->setObjectName(QStringLiteral("accessibilityRow"));
    global->addRow(m_accessibilityRow);
    column->addWidget(global);

    // Keys.
    // Its note follows the same answer as the row above, once the trust is polled.
    m_keys = new SectionCard(QStringLiteral("Keys"), GrantControl::keysNote(m_axGranted), this);
    buildKeyRows();
    column->addWidget(m_keys);
    // An injected `grabs` takes the place of the shared one; with neither, no signal is connected
    // and the captions carry no grab notes.
    if (ShortcutGrabs* grabs = m_options.grabs ? m_options.grabs : ShortcutGrabs::shared())
        connect(grabs, &ShortcutGrabs::changed, this, [this] { showGrabs(); });

    // Panel.
    auto* panel = new SectionCard(QStringLiteral("Panel"), std::nullopt, this);
    m_paletteRow = new SettingRow(QStringLiteral("Command palette"),
                                  QStringLiteral("Search sessions, resume history, approve all. Built into the panel "
                                                 "\u2014 not rebindable."),
                                  false,
                                  new KeyCap(QString::fromStdString(CVShortcut::palette().display()), false));
    panel->addRow(m_paletteRow);
    column->addWidget(panel);

    // `buildKeyRows` already ran `showSwitch` while `m_paletteRow` was still null, so it runs
    // again now that every row exists.
    connect(m_enable, &QAbstractButton::toggled, this, [this] { showSwitch(); });
    showSwitch();

    // Polls for the pane's whole life; the direct call after `start` gives the right captions
    // without waiting one interval.
    m_poll = new QTimer(this);
    m_poll->setInterval(m_options.pollMilliseconds);
    connect(m_poll, &QTimer::timeout, this, [this] { pollTrust(); });
    m_poll->start();
    pollTrust();
}

ShortcutsPane::~ShortcutsPane() = default;

AccessibilityTrust& ShortcutsPane::trust() const
{
    return m_options.trust ? *m_options.trust : AccessibilityTrust::shared();
}

void ShortcutsPane::pollTrust()
{
    m_axGranted = trust().isTrusted();
    m_accessibilityRow->setCaption(GrantControl::caption(m_axGranted));
    m_access->showGranted(m_axGranted);
    m_keys->setFootnote(GrantControl::keysNote(m_axGranted));
}

ShortcutField* ShortcutsPane::field(CVAction action) const
{
    // Indexed by the action's value while `buildKeyRows` fills slots by position in `kAllActions`,
    // so both must list actions in the same order.
    return m_fields[static_cast<std::size_t>(action)];
}

SettingRow* ShortcutsPane::row(CVAction action) const
{
    return m_rows[static_cast<std::size_t>(action)];
}

void ShortcutsPane::buildKeyRows()
{
    // The old fields go with their rows, so any recording or clash note they held ends; each new
    // field reads its binding from `CVShortcuts`.
    m_keys->clearRows();
    for (std::size_t index = 0; index < kAllActions.size(); ++index) {
        const CVAction action = kAllActions[index];
        auto* field = new ShortcutField(action, [this] { bindingChanged(); });
        m_fields[index] = field;
        m_rows[index] = new SettingRow(ShortcutField::title(action), caption(action), index < 5, field);
        m_keys->addRow(m_rows[index]);
    }
    // New rows carry only the plain caption and no dimming until these two run.
    showGrabs();
    showSwitch();
}

void ShortcutsPane::showGrabs()
{
    ShortcutGrabs* grabs = m_options.grabs ? m_options.grabs : ShortcutGrabs::shared();
    for (std::size_t index = 0; index < kAllActions.size(); ++index) {
        const CVAction action = kAllActions[index];
        QString text = caption(action);
        if (grabs)
            if (const auto note = grabNote(grabs->state(action), action))
                text += QLatin1Char('\n') + *note;
        m_rows[index]->setCaption(text);
    }
}

void ShortcutsPane::showSwitch()
{
    const bool on = m_enable->isOn();
    m_accessibilityRow->setDimmed(dimmed(Row::globalShortcuts, on));
    // Skips any slot that holds no row.
    for (SettingRow* row : m_rows)
        if (row)
            row->setDimmed(dimmed(Row::actionKey, on));
    if (m_paletteRow)
        m_paletteRow->setDimmed(dimmed(Row::palette, on));
}

void ShortcutsPane::bindingChanged()
{
    // Counts every change, including those folded into a single rebuild.
    ++m_revision;
    // The field that reported the change is still running: rebuild once it has returned.
    if (m_rebuildQueued)
        return;
    m_rebuildQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildQueued = false;
        buildKeyRows();
    });
}

} // namespace corvelle
