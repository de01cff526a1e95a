#pragma once

#include "core/base/OwningThread.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>

class QMimeData;

namespace corvelle
{

/// The files the user parked in the panel's tray, in the order they were added. The tray only
/// remembers where the files are: it never copies, moves or opens them itself. The list lives
/// in the settings under "trayPaths" (the paths, in tray order), read when the store is made and
/// rewritten in full after every change.
class TrayStore final : public QObject
{
    Q_OBJECT
public:
    /// The application's tray, made on first use from the shared settings.
    static TrayStore& shared();

    /// A store over the shared settings: the stored paths, in order. Whether each file still
    /// exists is checked on a worker (a path may sit on a hung network share); those gone leave
    /// the list when the answer arrives. The stored list itself is left as it is until the next
    /// change rewrites it.
    explicit TrayStore(QObject* parent = nullptr);

    /// Whether the stored files are still being checked.
    bool checking() const
    {
        return m_checking;
    }

    const QList<QUrl>& items() const
    {
        return m_items;
    }

    /// Appends the local file URLs not in the tray yet, in order, and saves, even when nothing
    /// was added. Anything that is not a local file (web links, other schemes, remote hosts) is
    /// skipped.
    void add(const QList<QUrl>& urls);
    /// Removes the item equal to `url` and saves; the file itself is not touched.
    void remove(const QUrl& url);
    /// Empties the tray and saves.
    void clear();

    /// Takes a drop: true when it carries at least one local file. Each such file is added in a
    /// task of its own on the GUI thread, after which `then` is called, once per file.
    bool handleDrop(const QMimeData& data, std::function<void()> then = {});
    /// The same for a drop's URLs already taken out of its data.
    bool handleDrop(const QList<QUrl>& urls, std::function<void()> then = {});

    /// The local file URLs a drag carries, in its order; web links and text are not files.
    static QList<QUrl> fileUrls(const QMimeData& data);
    /// The tray's form of a local file URL (a clean absolute path); invalid for anything else.
    static QUrl normalised(const QUrl& url);

signals:
    void itemsChanged();

private:
    void save();

    QList<QUrl> m_items;
    bool m_checking = false;
    OwningThread m_owner;
};

} // namespace corvelle
