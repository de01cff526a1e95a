#pragma once

#include <QImage>
#include <QString>

#include <cstddef>
#include <optional>

namespace corvelle
{

/// Agents' pictures from the bundle's "AgentIcons" folder, by agent source id. Each id is looked
/// up on disk at most once per process, a missing picture included; only ids that are safe as a
/// file name are looked up or remembered, so ids sent by peers cannot steer the path or make the
/// memory grow without bound.
namespace AgentLogo
{

/// Whether `source` may name a picture file: a lower-case letter or digit, then up to 31 lower
/// case letters, digits, "_" or "-".
bool isSafeSource(const QString& source);

/// The picture "AgentIcons/<source>.png" in the bundle's resources; none when the id is not safe,
/// the bundle has no resources, or the file is missing or unreadable.
std::optional<QImage> image(const QString& source);

/// How many ids have been looked up (tests).
std::size_t cacheSize();
/// Whether `source` has been looked up (tests).
bool isCached(const QString& source);
/// Forgets every lookup, so tests start from an empty cache.
void clearCacheForTests();

} // namespace AgentLogo
} // namespace corvelle
