/*
 * Holds the process-wide catalogue: a test override when set, else a function-local XdgAppCatalog,
 * both reached only from the main thread; also checks desktop-file ids.
 */
#include "platform/AppCatalog.h"

#include "core/base/OwningThread.h"
#include "platform/XdgAppCatalog.h"

#include <QRegularExpression>

namespace corvelle
{

namespace
{
AppCatalog* g_override = nullptr;
}

AppCatalog::~AppCatalog() = default;

AppCatalog& AppCatalog::shared()
{
    OwningThread::checkMainThread("AppCatalog::shared");
    if (g_override)
        return *g_override;
    static XdgAppCatalog system;
    return system;
}

void AppCatalog::setShared(AppCatalog* catalog)
{
    OwningThread::checkMainThread("AppCatalog::setShared");
    g_override = catalog;
}

bool AppCatalog::isValidId(const QString& id)
{
    // At most 128 characters, and the first may not be a dot, which rules out "." and "..".
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$"));
    return pattern.match(id).hasMatch();
}

} // namespace corvelle
