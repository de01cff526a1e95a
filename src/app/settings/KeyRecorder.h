#pragma once

#include "app/prefs/KeyPress.h"

#include <QWidget>

#include <functional>

namespace corvelle
{

class KeyCap;

/// A field's key button: shows a `KeyCap`, toggles recording when clicked, and while recording
/// holds the keyboard and hands every key press to `onKey` — Tab and combinations with Control
/// or Super too, which would otherwise move the focus or trigger the window's own shortcuts.
class KeyRecorder final : public QWidget
{
    Q_OBJECT
public:
    explicit KeyRecorder(QWidget* parent = nullptr);

    KeyCap* cap() const
    {
        return m_cap;
    }
    /// Recording: takes the keyboard; not recording: gives it up.
    void setActive(bool active);
    bool isActive() const
    {
        return m_active;
    }

    /// Each key press while recording, in stored terms (modifier keys alone never arrive).
    std::function<void(const KeyPress&)> onKey;

signals:
    void clicked();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    KeyCap* m_cap = nullptr;
    bool m_active = false;
};

} // namespace corvelle
