/*
 * Maps the four styles to their stored names, display texts, colours and opening motion. The
 * stored setting is turned back into a style by a linear search over allCases comparing raw
 * values. Every per-style value comes from a switch on the private case. The return after each
 * switch is reached only when m_case holds none of the four enumerators.
 */
#include "app/kit/CVInterfaceStyle.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"

namespace corvelle
{

std::optional<CVInterfaceStyle> CVInterfaceStyle::fromRawValue(const QString& rawValue)
{
    // The search runs over the four cases in order; an empty or unknown string matches none and
    // yields nullopt.
    for (const auto& style : allCases()) {
        if (style.rawValue() == rawValue)
            return style;
    }
    return std::nullopt;
}

CVInterfaceStyle CVInterfaceStyle::current()
{
    // A stored name this build does not know reads as the first style.
    return fromRawValue(CVSettings::interfaceStyle()).value_or(classic);
}

const std::array<CVInterfaceStyle, 4>& CVInterfaceStyle::allCases()
{
    // Built once, on first call, and returned by reference. A new Case needs an entry here and a
    // larger array size, or fromRawValue can never return it and current() reads it as classic.
    static const std::array<CVInterfaceStyle, 4> all{classic, focus, aurora, studio};
    return all;
}

QString CVInterfaceStyle::rawValue() const
{
    // These strings are what the setting stores, so renaming one makes values saved earlier read
    // back as classic.
    switch (m_case) {
    case Case::classic:
        return QStringLiteral("classic");
    case Case::focus:
        return QStringLiteral("focus");
    case Case::aurora:
        return QStringLiteral("aurora");
    case Case::studio:
        return QStringLiteral("studio");
    }
    return QStringLiteral("classic");
}

QString CVInterfaceStyle::id() const
{
    return rawValue();
}

QString CVInterfaceStyle::displayName() const
{
    QString name = rawValue();
    // Upper-cases the first character without a length check; every branch of rawValue returns a
    // non-empty string, so "aurora" becomes "Aurora".
    name[0] = name[0].toUpper();
    return name;
}

QString CVInterfaceStyle::tagline() const
{
    switch (m_case) {
    case Case::classic:
        return QStringLiteral("Warm, familiar, a little retro.");
    case Case::focus:
        return QStringLiteral("Quiet rows. Just what matters.");
    case Case::aurora:
        return QStringLiteral("Soft light and rounded surfaces.");
    case Case::studio:
        return QStringLiteral("Compact, precise, and structured.");
    }
    return {};
}

QColor CVInterfaceStyle::accent() const
{
    switch (m_case) {
    case Case::classic:
        return QColor(110, 167, 255);
    case Case::focus:
        return QColor(185, 200, 220);
    case Case::aurora:
        return QColor(178, 162, 255);
    case Case::studio:
        return QColor(126, 219, 203);
    }
    return {};
}

QColor CVInterfaceStyle::text() const
{
    switch (m_case) {
    case Case::classic:
        return QColor(241, 234, 217);
    case Case::focus:
    case Case::studio:
        return QColor(237, 241, 245);
    case Case::aurora:
        return QColor(238, 240, 255);
    }
    return {};
}

QColor CVInterfaceStyle::surface() const
{
    switch (m_case) {
    case Case::classic:
    case Case::focus:
        // Classic and focus share this near-black, the same value Contrast.cpp uses as its dark
        // text.
        return QColor(13, 13, 15);
    case Case::aurora:
        return QColor(16, 16, 27);
    case Case::studio:
        return QColor(11, 18, 21);
    }
    return {};
}

AnimationSpec CVInterfaceStyle::openingAnimation() const
{
    switch (m_case) {
    case Case::classic:
        // Classic and aurora open with spring motion, focus and studio with a timed ease, so
        // switching style changes the kind of curve, not only its length.
        return AnimationSpec::spring(0.32, 0.85);
    case Case::focus:
        return AnimationSpec::easeInOut(0.2);
    case Case::aurora:
        return AnimationSpec::spring(0.38, 0.96);
    case Case::studio:
        return AnimationSpec::easeOut(0.18);
    }
    return {};
}

} // namespace corvelle
