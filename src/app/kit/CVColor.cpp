#include "app/kit/CVColor.h"

#include <array>
#include <utility>

namespace corvelle::CVColor
{
namespace
{

QColor whiteAt(double opacity)
{
    QColor colour(255, 255, 255);
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

struct AgentColour
{
    const char* source;
    int red;
    int green;
    int blue;
};

constexpr std::array<AgentColour, 15> kAgentColours{{
    {"codex", 74, 163, 223},
    {"cursor", 122, 92, 255},
    {"gemini", 66, 232, 107},
    {"grok", 34, 197, 94},
    {"kimi", 253, 224, 71},
    {"opencode", 255, 181, 71},
    {"qwen", 192, 132, 252},
    {"qoder", 255, 107, 159},
    {"droid", 110, 159, 255},
    {"codebuddy", 252, 165, 165},
    {"mistral", 250, 82, 15},
    {"deepseek", 77, 107, 254},
    {"glm", 232, 228, 218},
    {"hermes", 232, 228, 218},
    {"pi", 244, 244, 245},
}};

} // namespace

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
    for (const auto& entry : kAgentColours) {
        if (source == QLatin1String(entry.source))
            return QColor(entry.red, entry.green, entry.blue);
    }
    return defaultAgent();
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
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

} // namespace corvelle
