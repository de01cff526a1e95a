#pragma once

#include <QPainterPath>
#include <QString>

#include <map>

namespace corvelle
{

/// The marks of the agents that have one, built from the path data of `AgentLooks` as outlines
/// in the unit square (x to the right, y downwards, 0 to 1), so the logo stays sharp at every size
/// and takes the agent's colour. The paths fill with the winding rule. Each is built once, on
/// first use.
namespace BrandPaths
{

/// The mark of each agent source id whose look is a path, by id.
const std::map<QString, QPainterPath>& all();

/// The mark for `source`, or null when it has none.
const QPainterPath* find(const QString& source);

} // namespace BrandPaths
} // namespace corvelle
