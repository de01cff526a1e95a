#pragma once

#include "app/kit/AnimationSpec.h"

#include <QColor>
#include <QString>

#include <array>
#include <optional>

namespace corvelle
{

/// The look the user chose for the panel, the settings window and the widgets: classic, focus,
/// aurora or studio. It changes colours, the rounded font design, the panel's opening motion and
/// some layouts; nothing else depends on it.
class CVInterfaceStyle
{
public:
    enum class Case
    {
        classic,
        focus,
        aurora,
        studio,
    };

    static const CVInterfaceStyle classic;
    static const CVInterfaceStyle focus;
    static const CVInterfaceStyle aurora;
    static const CVInterfaceStyle studio;

    constexpr CVInterfaceStyle(Case value = Case::classic)
        : m_case(value)
    {
    }

    /// The style whose raw value is exactly `rawValue` (case-sensitive); none for anything else.
    static std::optional<CVInterfaceStyle> fromRawValue(const QString& rawValue);
    /// The stored "interfaceStyle", read at every call; classic when absent or unrecognised.
    static CVInterfaceStyle current();
    /// classic, focus, aurora, studio: the order of the picker and the gallery.
    static const std::array<CVInterfaceStyle, 4>& allCases();

    constexpr Case value() const
    {
        return m_case;
    }
    /// "classic", "focus", "aurora" or "studio"; also the style's id.
    QString rawValue() const;
    QString id() const;
    /// The raw value with its first letter upper-cased.
    QString displayName() const;
    QString tagline() const;

    /// Tint of marks, chosen items and active dots.
    QColor accent() const;
    /// Primary text on the dark panel; dimmer text is this colour at a lower opacity.
    QColor text() const;
    /// Background of windows and cards.
    QColor surface() const;
    /// How the panel opens at the notch.
    AnimationSpec openingAnimation() const;

    constexpr bool operator==(const CVInterfaceStyle&) const = default;

private:
    Case m_case;
};

inline constexpr CVInterfaceStyle CVInterfaceStyle::classic{CVInterfaceStyle::Case::classic};
inline constexpr CVInterfaceStyle CVInterfaceStyle::focus{CVInterfaceStyle::Case::focus};
inline constexpr CVInterfaceStyle CVInterfaceStyle::aurora{CVInterfaceStyle::Case::aurora};
inline constexpr CVInterfaceStyle CVInterfaceStyle::studio{CVInterfaceStyle::Case::studio};

} // namespace corvelle
