/*
 * A row widget for one action's shortcut: a hidden clash note, a key recorder that starts or stops
 * recording when clicked, and a reset button. Key presses reach `capture` through the recorder's
 * `onKey` and are ignored unless recording. A press either cancels, unbinds, is refused for a
 * clash, or is stored through `CVShortcuts`. `refresh` redraws the note and the cap from
 * `m_conflict`, `m_recording` and the stored binding, and `m_changed` runs after each stored
 * change.
 */
#include "app/settings/ShortcutField.h"

#include "app/kit/CVColor.h"
#include "app/kit/PlainText.h"
#include "app/prefs/CVShortcuts.h"
#include "app/settings/KeyCap.h"
#include "app/settings/KeyRecorder.h"
#include "app/settings/SettingsLook.h"
#include "app/views/SymbolButton.h"

#include <QHBoxLayout>
#include <QLabel>

namespace corvelle
{
namespace
{

// Key codes compared against `KeyPress::keyCode` in `capture`.
constexpr std::uint16_t kEscape = 53;
constexpr std::uint16_t kDelete = 51;
constexpr double kResetSymbolSize = 10;
constexpr int kResetSide = 18;

} // namespace

// Every child must exist before the closing `refresh`, which reads the label and the recorder.
ShortcutField::ShortcutField(CVAction action, std::function<void()> changed, QWidget* parent)
    : QWidget(parent)
    , m_action(action)
    , m_changed(std::move(changed))
{
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);

    // Stays hidden until a key is refused for a clash; `refresh` shows and hides it from
    // `m_conflict`.
    m_conflictLabel = plainLabel(QString(), SettingsLook::caption().toQFont(), CVColor::stop(), this);
    m_conflictLabel->setObjectName(QStringLiteral("conflictLabel"));
    m_conflictLabel->hide();
    line->addWidget(m_conflictLabel, 0, Qt::AlignVCenter);

    m_recorder = new KeyRecorder(this);
    // Every press goes to `capture`, which drops it when not recording.
    m_recorder->onKey = [this](const KeyPress& press) { capture(press); };
    connect(m_recorder, &KeyRecorder::clicked, this, [this] { toggleRecording(); });
    line->addWidget(m_recorder, 0, Qt::AlignVCenter);

    m_reset = new SymbolButton(QStringLiteral("arrow.counterclockwise"), kResetSymbolSize, kResetSide, [] {
        return SettingsLook::secondaryText();
    });
    m_reset->setObjectName(QStringLiteral("resetButton"));
    // The tooltip is set once here from the action's default, so it names that default even after
    // the binding changes.
    const auto standard = CVShortcut::defaultFor(action);
    m_reset->setToolTip(standard ? QStringLiteral("Reset to ") + QString::fromStdString(standard->display())
                                 : QStringLiteral("Reset to no key"));
    // Hands the action to `CVShortcuts::reset`, then redraws the cap, then notifies; `m_conflict`
    // is left as it is.
    connect(m_reset, &SymbolButton::clicked, this, [this] {
        CVShortcuts::reset(m_action);
        refresh();
        if (m_changed)
            m_changed();
    });
    line->addWidget(m_reset, 0, Qt::AlignVCenter);
    refresh();
}

QString ShortcutField::title(CVAction action)
{
    // Each `CVAction` has a case; the empty string after the switch is only reached for a value
    // outside the enum.
    switch (action) {
    case CVAction::approve:
        return QStringLiteral("Approve");
    case CVAction::deny:
        return QStringLiteral("Deny");
    case CVAction::alwaysAllow:
        return QStringLiteral("Always allow");
    case CVAction::bypass:
        return QStringLiteral("Bypass permissions");
    case CVAction::jump:
        return QStringLiteral("Jump to terminal");
    case CVAction::collapse:
        return QStringLiteral("Collapse panel");
    }
    return {};
}

void ShortcutField::toggleRecording()
{
    // Clearing first means that starting or stopping recording always hides an earlier clash note.
    m_conflict.reset();
    setRecording(!m_recording);
}

void ShortcutField::setRecording(bool recording)
{
    m_recording = recording;
    m_recorder->setActive(recording);
    refresh();
}

void ShortcutField::capture(const KeyPress& press)
{
    // Reached from the recorder for every key, so presses outside recording must end here.
    if (!m_recording)
        return;
    // Decided by key before any binding is made, so neither key can be recorded here.
    if (press.keyCode == kEscape) {
        setRecording(false);
        return;
    }
    // The binding becomes empty rather than reset to its default, and `m_changed` runs because
    // storage changed.
    if (press.keyCode == kDelete) {
        CVShortcuts::set(std::nullopt, m_action);
        setRecording(false);
        if (m_changed)
            m_changed();
        return;
    }
    const auto candidate = CVShortcut::capture(press);
    // A press that `CVShortcut::capture` turns down leaves recording on, waiting for another key.
    if (!candidate)
        return;
    // On a clash nothing is stored and `m_changed` does not run; the field keeps its old key, and
    // `setRecording` then redraws with the note naming the refused key.
    if (const auto other = CVShortcuts::conflict(*candidate, m_action)) {
        m_conflict = other;
        m_refusedKey = QString::fromStdString(candidate->display());
        setRecording(false);
        return;
    }
    CVShortcuts::set(candidate, m_action);
    setRecording(false);
    if (m_changed)
        m_changed();
}

void ShortcutField::refresh()
{
    if (m_conflict) {
        // Beside the field's own key, which it keeps: the note names the key it refused, else it
        // would read as if the kept key were the other action's.
        m_conflictLabel->setText(QStringLiteral("%1 is used by %2").arg(m_refusedKey, title(*m_conflict)));
        m_conflictLabel->show();
    } else {
        m_conflictLabel->hide();
    }
    if (m_recording) {
        // The cap's text follows this order: recording first, then the stored binding, then
        // "unassigned"; the flag is true for the two texts that are not a real key.
        m_recorder->cap()->set(QStringLiteral("Recording\u2026"), true);
    } else if (const auto binding = CVShortcuts::get(m_action)) {
        m_recorder->cap()->set(QString::fromStdString(binding->display()), false);
    } else {
        m_recorder->cap()->set(QStringLiteral("unassigned"), true);
    }
}

} // namespace corvelle
