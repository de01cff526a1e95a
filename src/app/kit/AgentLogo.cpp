/*
 * Maps agent ids to bundle pictures through one process-wide hash that image() fills on first
 * lookup. A failed load is stored as an empty optional, so a missing file is not tried again. The
 * test helpers read or clear the same hash.
 */
#include "app/kit/AgentLogo.h"

#include "platform/AppLayout.h"

#include <QHash>
#include <QRegularExpression>

#include <filesystem>

namespace corvelle::AgentLogo
{
namespace
{

QHash<QString, std::optional<QImage>>& cache()
{
    static QHash<QString, std::optional<QImage>> entries;
    return entries;
}

std::optional<QImage> load(const QString& source)
{
    const auto resources = AppLayout::resources();
    if (!resources)
        return std::nullopt;
    // For example, "codex" becomes <resources>/AgentIcons/codex.png.
    const std::filesystem::path file = *resources / "AgentIcons" / (source.toStdString() + ".png");
    QImage picture;
    if (!picture.load(QString::fromStdString(file.string())) || picture.isNull())
        return std::nullopt;
    return picture;
}

} // namespace

bool isSafeSource(const QString& source)
{
    // \A and \z anchor the whole string, so an id with a slash, a dot or a trailing newline never
    // reaches the path built in load().
    static const QRegularExpression pattern(QStringLiteral("\\A[a-z0-9][a-z0-9_-]{0,31}\\z"));
    return pattern.match(source).hasMatch();
}

std::optional<QImage> image(const QString& source)
{
    if (!isSafeSource(source))
        return std::nullopt;
    auto& entries = cache();
    const auto it = entries.constFind(source);
    if (it != entries.constEnd())
        return it.value();
    const auto picture = load(source);
    entries.insert(source, picture);
    return picture;
}

std::size_t cacheSize()
{
    return static_cast<std::size_t>(cache().size());
}

bool isCached(const QString& source)
{
    return cache().contains(source);
}

void clearCacheForTests()
{
    cache().clear();
}

} // namespace corvelle::AgentLogo
