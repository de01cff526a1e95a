#include "app/kit/AgentName.h"

#include <QTextBoundaryFinder>

#include <array>
#include <utility>

namespace corvelle
{
namespace
{

constexpr std::array<std::pair<const char*, const char*>, 10> kNames{{
    {"claude", "Claude"},
    {"codex", "Codex"},
    {"cursor", "Cursor"},
    {"gemini", "Gemini"},
    {"qwen", "Qwen"},
    {"kimi", "Kimi"},
    {"opencode", "opencode"},
    {"qoder", "Qoder"},
    {"droid", "Droid"},
    {"codebuddy", "CodeBuddy"},
}};

} // namespace

QString agentName(const QString& source)
{
    for (const auto& [id, name] : kNames) {
        if (source == QLatin1String(id))
            return QString::fromLatin1(name);
    }
    if (source.isEmpty())
        return source;
    // The first character is what a reader sees as one: a whole grapheme cluster, so an
    // accent or a surrogate pair is never split, and upper-casing may lengthen it ("ß" → "SS").
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, source);
    const qsizetype end = finder.toNextBoundary();
    const qsizetype split = end > 0 ? end : source.size();
    return source.left(split).toUpper() + source.mid(split);
}

} // namespace corvelle
