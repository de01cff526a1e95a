#pragma once

#include "app/prefs/CVShortcut.h"
#include "app/prefs/KeyPress.h"
#include "platform/GlobalInput.h"

#include <QKeyCombination>
#include <QString>

#include <cstdint>
#include <optional>

class QKeyEvent;

namespace corvelle
{

/// Maps Qt key events and X11 key presses onto the stored form of a binding and back, so that a
/// binding recorded in the settings window matches the same keys typed into the panel or into
/// another application.
///
/// - Modifiers: Shift → shift, Control → control, Alt → option, Super (Qt's Meta, X11's Mod4)
///   → command; caps lock and the keypad become flags that bindings ignore.
/// - Key code: the key's US position for Return (and keypad Enter) 36, Tab 48, Space 49,
///   Backspace 51, Escape 53, ← 123, → 124, ↓ 125, ↑ 126, the letters and the digits; any other
///   key 0xFFFF, so that it matches by its characters only.
/// - Characters: a printable key's unshifted character in lower case ("a" for Shift+A, "1" for
///   Shift+1); empty for named keys (Return, Tab, Escape, Backspace, the arrows), which match by
///   key code. The control characters Qt reports with Control held are never used.
class KeyEventAdapter
{
public:
    /// X11 modifier state bits.
    static constexpr std::uint16_t kX11Shift = 0x01;
    static constexpr std::uint16_t kX11Lock = 0x02;
    static constexpr std::uint16_t kX11Control = 0x04;
    static constexpr std::uint16_t kX11Alt = 0x08;
    static constexpr std::uint16_t kX11Super = 0x40;

    /// None for a press of a modifier key alone.
    static std::optional<KeyPress> fromQt(const QKeyEvent& event);
    static std::optional<KeyPress> fromQt(int key, Qt::KeyboardModifiers modifiers, const QString& text);
    /// None for a press of a modifier key alone or of a key without a keysym.
    static std::optional<KeyPress> fromX11(const GlobalKeyPress& press);

    /// The Qt key and modifiers a binding stands for; none when no Qt key has its code or text.
    static std::optional<QKeyCombination> toQt(const CVShortcut& shortcut);
    /// The keysym (unshifted) and X11 modifier state a binding stands for; none likewise.
    static std::optional<GlobalKeyPress> toX11(const CVShortcut& shortcut);
};

} // namespace corvelle
