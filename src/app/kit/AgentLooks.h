#pragma once

#include <QColor>
#include <QString>

#include <span>

namespace corvelle
{

/// How the views draw one agent source id: its colour and its mark. The ids are those of the
/// agent table in core (every agent there has a row here) and of a few agents the system does
/// not connect itself whose events can still arrive under their own id.
struct AgentLook
{
    /// What stands for the agent where its logo goes (after a picture from the bundle).
    enum class Mark
    {
        /// A tile with the first letter of the agent's short name, in its colour.
        letterTile,
        /// The drawing of `markPath`, filled with the agent's colour.
        path,
        /// Codex's own drawing (`OpenAILogoShape`).
        codex,
        /// Claude's burst (`ClaudeBurst`).
        burst,
    };

    const char* source;
    int red;
    int green;
    int blue;
    Mark mark = Mark::letterTile;
    /// For `Mark::path`: the outline in the unit square as path data (x to the right, y downwards,
    /// 0 to 1), closed contours, holes running the other way round from the contour around them.
    const char* markPath = nullptr;

    QColor colour() const;
};

namespace AgentLooks
{

/// Every row, in a fixed order: Claude, the agents with a colour of their own.
std::span<const AgentLook> all();

/// The row of `source`, matched exactly (case-sensitive); null when it has none.
const AgentLook* find(const QString& source);

} // namespace AgentLooks
} // namespace corvelle
