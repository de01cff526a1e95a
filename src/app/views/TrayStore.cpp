/*
 * Keeps the tray's ordered list of local file URLs and mirrors it into the trayPaths setting. The
 * constructor loads and normalises the stored paths, dropping duplicates, and hands the existence
 * check to a worker whose result is posted back to the GUI thread. add, remove and clear change
 * the list, rewrite the whole setting through save, and emit itemsChanged only when the list
 * actually changed. Every URL passes through normalised before it is compared or kept, so two
 * spellings of one path count as one item.
 */
#include "app/views/TrayStore.h"

#include "app/prefs/CVSettings.h"
#include "app/services/FileThreads.h"
#include "platform/GuiThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QPointer>

namespace corvelle
{

TrayStore& TrayStore::shared()
{
    // The instance is made only on the main thread and parented to the application. The QPointer
    // lets a later call build a new one if it has been destroyed.
    OwningThread::checkMainThread("TrayStore::shared");
    static QPointer<TrayStore> instance;
    if (!instance)
        instance = new TrayStore(QCoreApplication::instance());
    return *instance;
}

TrayStore::TrayStore(QObject* parent)
    : QObject(parent)
{
    for (const QString& path : CVSettings::trayPaths()) {
        // Stored paths get the same normalisation as added ones, so an invalid entry, or one
        // repeating an earlier entry, is skipped.
        const QUrl url = normalised(QUrl::fromLocalFile(path));
        if (!url.isValid() || m_items.contains(url))
            continue;
        m_items.push_back(url);
    }
    // With nothing stored there is nothing to check, and checking stays false.
    if (m_items.isEmpty())
        return;
    m_checking = true;
    (void)FileThreads::shared().run([stored = m_items, guard = QPointer<TrayStore>(this)] {
        QList<QUrl> gone;
        for (const QUrl& url : stored) {
            if (!QFileInfo::exists(url.toLocalFile()))
                gone.push_back(url);
        }
        // The result goes back to the GUI thread, the only place m_items is changed.
        GuiThread::post([guard, gone] {
            // The store may have been destroyed while the worker ran.
            if (!guard)
                return;
            guard->m_checking = false;
            qsizetype removed = 0;
            for (const QUrl& url : gone)
                removed += guard->m_items.removeAll(url);
            // itemsChanged fires only when at least one missing file left the list.
            if (removed > 0)
                emit guard->itemsChanged();
        });
    });
}

QUrl TrayStore::normalised(const QUrl& url)
{
    if (!url.isValid() || !url.isLocalFile())
        return {};
    // A file URL naming another machine is not a file here.
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        return {};
    // With a host, toLocalFile gives a "//host/path" share name; "localhost" is this machine.
    const QString path = host.isEmpty() ? url.toLocalFile() : url.path(QUrl::FullyDecoded);
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return {};
    // cleanPath folds "." and ".." and doubled slashes, so "/tmp//x/../a" becomes "/tmp/a" and
    // matches the stored form.
    return QUrl::fromLocalFile(QDir::cleanPath(path));
}

void TrayStore::add(const QList<QUrl>& urls)
{
    m_owner.check("TrayStore::add");
    bool added = false;
    for (const QUrl& url : urls) {
        const QUrl file = normalised(url);
        if (!file.isValid() || m_items.contains(file))
            continue;
        m_items.push_back(file);
        added = true;
    }
    save();
    if (added)
        emit itemsChanged();
}

void TrayStore::remove(const QUrl& url)
{
    m_owner.check("TrayStore::remove");
    // The argument is normalised so it matches the stored form, and every equal entry is removed.
    const bool removed = m_items.removeAll(normalised(url)) > 0;
    save();
    if (removed)
        emit itemsChanged();
}

void TrayStore::clear()
{
    m_owner.check("TrayStore::clear");
    const bool had = !m_items.isEmpty();
    m_items.clear();
    save();
    if (had)
        emit itemsChanged();
}

QList<QUrl> TrayStore::fileUrls(const QMimeData& data)
{
    QList<QUrl> files;
    if (!data.hasUrls())
        return files;
    for (const QUrl& url : data.urls()) {
        const QUrl file = normalised(url);
        if (file.isValid())
            files.push_back(file);
    }
    return files;
}

bool TrayStore::handleDrop(const QMimeData& data, std::function<void()> then)
{
    // The drag's data is gone once the drop returns: take the URLs now.
    return handleDrop(data.hasUrls() ? data.urls() : QList<QUrl>{}, std::move(then));
}

bool TrayStore::handleDrop(const QList<QUrl>& urls, std::function<void()> then)
{
    m_owner.check("TrayStore::handleDrop");
    QList<QUrl> files;
    for (const QUrl& url : urls) {
        const QUrl file = normalised(url);
        if (file.isValid())
            files.push_back(file);
    }
    QPointer<TrayStore> self(this);
    // Each file gets its own queued call, so the additions happen after the drop handler returns,
    // in drop order.
    for (const QUrl& file : files) {
        QMetaObject::invokeMethod(
            this,
            [self, file, then] {
                // The store may be gone before the queued call runs.
                if (!self)
                    return;
                self->add({file});
                if (then)
                    then();
            },
            Qt::QueuedConnection);
    }
    // The result says only that local files were found, not whether any of them will be new.
    return !files.isEmpty();
}

void TrayStore::save()
{
    m_owner.check("TrayStore::save");
    QStringList paths;
    paths.reserve(m_items.size());
    for (const QUrl& url : m_items)
        paths.push_back(url.toLocalFile());
    // The whole list is written each time, in tray order, replacing the previous value.
    CVSettings::trayPaths.set(paths);
}

} // namespace corvelle
