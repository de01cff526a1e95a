#include "app/kit/AgentName.h"

#include "core/agents/Agents.h"

#include <QTextBoundaryFinder>

namespace corvelle
{
QString agentName(const QString& source)
{
    if (const auto name = Agents::shortName(source.toStdString()))
        return QString::fromUtf8(name->data(), static_cast<qsizetype>(name->size()));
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
