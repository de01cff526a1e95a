/*
 * Fixed interface colours, each built once as a function-local static, plus alpha helpers. The
 * agent colour comes from the `AgentLooks` row, and `defaultAgent` is used for an id that has no
 * row.
 */
#include "app/kit/CVColor.h"

#include "app/kit/AgentLooks.h"

namespace corvelle::CVColor
{
namespace
{

QColor whiteAt(double opacity)
{
    return withAlpha(QColor(255, 255, 255), opacity);
}

} // namespace

QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

QColor scaledAlpha(QColor colour, double factor)
{
    // Multiplies the alpha where `withAlpha` replaces it. An alpha of 0.5 scaled by 0.4 becomes
    // 0.2.
    colour.setAlphaF(static_cast<float>(colour.alphaF() * factor));
    return colour;
}

const QColor& ink2()
{
    static const QColor colour = whiteAt(0.06);
    return colour;
}

const QColor& hair()
{
    static const QColor colour = whiteAt(0.06);
    return colour;
}

const QColor& go()
{
    static const QColor colour(111, 185, 130);
    return colour;
}

const QColor& amber()
{
    static const QColor colour(231, 167, 98);
    return colour;
}

const QColor& stop()
{
    static const QColor colour(244, 164, 164);
    return colour;
}

const QColor& invader()
{
    static const QColor colour(79, 125, 240);
    return colour;
}

QColor agent(const QString& source)
{
    const AgentLook* look = AgentLooks::find(source);
    return look ? look->colour() : defaultAgent();
}

QColor defaultAgent()
{
    return QColor(217, 119, 66);
}

} // namespace corvelle::CVColor

namespace corvelle
{

QString styleSheetColor(const QColor& colour)
{
    // `alpha()` is an integer from 0 to 255, not a fraction, so a fully opaque colour writes 255
    // in the fourth field.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

} // namespace corvelle
