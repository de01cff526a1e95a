#include "app/services/FileThreads.h"

#include <QThreadPool>

namespace corvelle
{

QThreadPool* fileThreads()
{
    static QThreadPool* pool = [] {
        // Never deleted: a read stuck on a hung file system must not hold quitting.
        auto* created = new QThreadPool;
        created->setMaxThreadCount(2);
        created->setObjectName(QStringLiteral("file work"));
        return created;
    }();
    return pool;
}

} // namespace corvelle
