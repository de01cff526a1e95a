#pragma once

#include "app/prefs/CVAction.h"
#include "app/prefs/KeyPress.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace corvelle
{

class KeyRecorder;
class SymbolButton;

/// One action's binding in the Shortcuts pane: the "used by …" note after a refused key, the key
/// cap that records a new binding when clicked, and the reset button. Escape cancels recording,
/// Backspace unbinds, any other bindable key is stored unless another action already has it.
class ShortcutField final : public QWidget
{
    Q_OBJECT
public:
    /// `changed` runs after every change of the stored binding.
    ShortcutField(CVAction action, std::function<void()> changed, QWidget* parent = nullptr);

    /// The row title of an action ("Approve", "Always Allow", …), also used in the clash note.
    static QString title(CVAction action);

    /// One key press while recording.
    void capture(const KeyPress& press);

    CVAction action() const
    {
        return m_action;
    }
    bool isRecording() const
    {
        return m_recording;
    }
    std::optional<CVAction> conflict() const
    {
        return m_conflict;
    }
    KeyRecorder* recorder() const
    {
        return m_recorder;
    }

private:
    void toggleRecording();
    void setRecording(bool recording);
    void refresh();

    CVAction m_action;
    std::function<void()> m_changed;
    bool m_recording = false;
    std::optional<CVAction> m_conflict;
    /// The key refused for the clash, as shown.
    QString m_refusedKey;
    QLabel* m_conflictLabel = nullptr;
    KeyRecorder* m_recorder = nullptr;
    SymbolButton* m_reset = nullptr;
};

} // namespace corvelle
