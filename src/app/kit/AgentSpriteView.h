#pragma once

#include <QChar>
#include <QPainter>
#include <QPointF>
#include <QString>

namespace corvelle
{

/// The logo of a coding agent by its source id, always `size` × `size`: the bundle's picture
/// when there is one, else the mark its row in `AgentLooks` names (the Codex mark, a brand mark,
/// Claude's burst), or a tile with the first letter of the agent's name in the agent's colour.
struct AgentSpriteView
{
    QString source;
    double size = 16.0;

    enum class Kind
    {
        picture,
        codexMark,
        brandMark,
        burst,
        tile,
    };

    /// Which drawing `source` gets. An id that is not safe as a file name goes straight to the
    /// tile, without touching the picture cache.
    static Kind kind(const QString& source);
    /// The tile's letter: the first character of the agent's name, or none for an empty name.
    static QString tileLetter(const QString& source);
    static QString kindName(Kind kind);

    void paint(QPainter& painter, const QPointF& topLeft) const;
};

} // namespace corvelle
