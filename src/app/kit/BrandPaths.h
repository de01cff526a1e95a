#pragma once

#include <QPainterPath>
#include <QString>

#include <map>

namespace corvelle
{

/// The marks of the agents that have one, as outlines in the unit square (x to the right,
/// y downwards, 0 to 1), so the logo stays sharp at every size and takes the agent's colour.
/// Every contour is closed; a hole runs the other way round from the contour around it and
/// the paths fill with the winding rule. Each path is built once, on first use.
namespace BrandPaths
{

const QPainterPath& gemini();
const QPainterPath& cursor();
const QPainterPath& qwen();
const QPainterPath& kimi();
const QPainterPath& opencode();

/// The mark of each agent source id that has one: "gemini", "cursor", "qwen", "kimi" and
/// "opencode", matched exactly. Codex and Claude have their own drawings elsewhere.
const std::map<QString, QPainterPath>& all();

/// The mark for `source`, or null when it has none.
const QPainterPath* find(const QString& source);

} // namespace BrandPaths
} // namespace corvelle
