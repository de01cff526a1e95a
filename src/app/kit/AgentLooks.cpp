#include "app/kit/AgentLooks.h"

#include <array>

namespace corvelle
{
namespace
{

using Mark = AgentLook::Mark;

// The marks as path data in the unit square. Outlines run anticlockwise or clockwise as noted;
// what matters is that every hole runs against its surrounding outline.

// A four-pointed star with concave sides, tips on the middle lines, anticlockwise.
constexpr const char* kGemini = "M0.5 0.04 C0.5 0.3 0.3 0.5 0.04 0.5 C0.3 0.5 0.5 0.7 0.5 0.96 "
                                "C0.5 0.7 0.7 0.5 0.96 0.5 C0.7 0.5 0.5 0.3 0.5 0.04 Z";

// A hexagon standing on a point with rounded corners (anticlockwise) and a triangular facet cut
// out of it (clockwise).
constexpr const char* kCursor = "M0.54 0.02 C0.515 0.006 0.485 0.006 0.46 0.02 "
                                "L0.1 0.228 C0.075 0.243 0.06 0.27 0.06 0.3 "
                                "L0.06 0.7 C0.06 0.73 0.075 0.757 0.1 0.772 "
                                "L0.46 0.98 C0.485 0.994 0.515 0.994 0.54 0.98 "
                                "L0.9 0.772 C0.925 0.757 0.94 0.73 0.94 0.7 "
                                "L0.94 0.3 C0.94 0.27 0.925 0.243 0.9 0.228 Z "
                                "M0.2 0.31 L0.8 0.31 L0.5 0.84 Z";

// A six-pointed outline (clockwise), a hexagonal hole (anticlockwise) and, inside the hole, a
// small downward triangle filled again (clockwise).
constexpr const char* kQwen = "M0.5 0.02 L0.68 0.1882 L0.9157 0.26 L0.86 0.5 L0.9157 0.74 L0.68 0.8118 "
                              "L0.5 0.98 L0.32 0.8118 L0.0843 0.74 L0.14 0.5 L0.0843 0.26 L0.32 0.1882 Z "
                              "M0.5 0.28 L0.3095 0.39 L0.3095 0.61 L0.5 0.72 L0.6905 0.61 L0.6905 0.39 Z "
                              "M0.41 0.44 L0.59 0.44 L0.5 0.58 Z";

// A "K" of four pieces and a dot, all clockwise, from the bottom of the square to the top.
constexpr const char* kKimi = "M0.4 0.5 L0.52 0.5 L0.84 0.88 L0.64 0.88 Z "
                              "M0.16 0.12 L0.32 0.12 L0.32 0.88 L0.16 0.88 Z "
                              "M0.3 0.44 L0.46 0.44 L0.46 0.56 L0.3 0.56 Z "
                              "M0.56 0.12 L0.72 0.12 L0.52 0.5 L0.4 0.5 Z "
                              "M0.86 0.06 C0.8986 0.06 0.93 0.0914 0.93 0.13 C0.93 0.1686 0.8986 0.2 0.86 0.2 "
                              "C0.8214 0.2 0.79 0.1686 0.79 0.13 C0.79 0.0914 0.8214 0.06 0.86 0.06 Z";

// A frame: the inner rectangle from its top-right corner leftwards (anticlockwise), then the
// outer one from its bottom-right corner leftwards (clockwise), so the inside stays empty.
constexpr const char* kOpencode = "M0.6667 0.25 L0.3333 0.25 L0.3333 0.75 L0.6667 0.75 Z "
                                  "M0.8333 0.9167 L0.1667 0.9167 L0.1667 0.0833 L0.8333 0.0833 Z";

// Claude's colour is also the one every id without a row gets (`CVColor::defaultAgent()`).
constexpr std::array<AgentLook, 16> kLooks{{
    {"claude", 217, 119, 66, Mark::burst},
    {"codex", 74, 163, 223, Mark::codex},
    {"cursor", 122, 92, 255, Mark::path, kCursor},
    {"gemini", 66, 232, 107, Mark::path, kGemini},
    {"grok", 34, 197, 94},
    {"kimi", 253, 224, 71, Mark::path, kKimi},
    {"opencode", 255, 181, 71, Mark::path, kOpencode},
    {"qwen", 192, 132, 252, Mark::path, kQwen},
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

QColor AgentLook::colour() const
{
    return QColor(red, green, blue);
}

namespace AgentLooks
{

std::span<const AgentLook> all()
{
    return kLooks;
}

const AgentLook* find(const QString& source)
{
    for (const auto& look : kLooks) {
        if (source == QLatin1String(look.source))
            return &look;
    }
    return nullptr;
}

} // namespace AgentLooks
} // namespace corvelle
