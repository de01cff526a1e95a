/*
 * Returns the fixed colours and fonts the shared controls paint with. Style-dependent text colours
 * are the style's text colour with its alpha scaled, so they change with the style. The label
 * fonts go through CVFont, so they follow the text scale.
 */
#include "app/kit/ControlLook.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"

#include <QFontDatabase>

namespace corvelle::ControlLook
{

namespace
{
} // namespace

WideButtonLook wideButton(WideButtonKind kind)
{
    const QColor white(255, 255, 255);
    switch (kind) {
    case WideButtonKind::deny:
        // On opaque white, scaledAlpha gives a 9 % border here; the other kinds scale by 0,
        // leaving a fully transparent border.
        return {CVColor::ink2(), CVColor::scaledAlpha(white, 0.09), white};
    case WideButtonKind::primary:
        return {white, CVColor::scaledAlpha(white, 0.0), QColor(0, 0, 0)};
    case WideButtonKind::always:
        return {CVColor::invader(), CVColor::scaledAlpha(white, 0.0), white};
    case WideButtonKind::danger:
        return {QColor(176, 65, 63), CVColor::scaledAlpha(white, 0.0), white};
    }
    return {};
}

QColor badgeText(CVInterfaceStyle style)
{
    return CVColor::scaledAlpha(style.text(), 0.7);
}

QColor badgeFill()
{
    return CVColor::scaledAlpha(QColor(255, 255, 255), 0.06);
}

QColor ageText(CVInterfaceStyle style)
{
    return CVColor::scaledAlpha(style.text(), 0.45);
}

QColor timelineSymbol(CVInterfaceStyle style)
{
    return CVColor::scaledAlpha(style.text(), 0.52);
}

QColor jumpPillInk()
{
    return QColor(111, 211, 224);
}

QColor jumpPillFill()
{
    return QColor(18, 50, 56);
}

FontSpec labelMono(double base, QFont::Weight weight)
{
    return CVFont::monoSpec(base, weight);
}

QFont jumpPillFont(double base)
{
    FontSpec spec = CVFont::monoSpec(base, QFont::Normal);
    QFont font = spec.toQFont();
    static const QString kFamily = QStringLiteral("Departure Mono");
    // The installed families are queried at each call; without that family the font keeps the
    // monospaced design from the spec.
    if (QFontDatabase::families().contains(kFamily))
        font.setFamily(kFamily);
    return font;
}

double pressOpacity(bool pressed)
{
    return pressed ? 0.6 : 1.0;
}

} // namespace corvelle::ControlLook
