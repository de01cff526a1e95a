#include "app/services/CurrentPolicies.h"

#include "app/services/FileThreads.h"
#include "core/policy/Policies.h"
#include "core/policy/SafeList.h"
#include "platform/GuiThread.h"

#include <QFileSystemWatcher>
#include <QPointer>

#include <filesystem>
#include <memory>
#include <utility>

namespace corvelle
{

namespace
{

CurrentPolicies::Read readStored()
{
    std::error_code ec;
    CurrentPolicies::Read read{Policies::load(), SafeList::patterns()};
    read.policiesFound = std::filesystem::exists(Policies::url(), ec);
    read.safeListFound = std::filesystem::exists(SafeList::url(), ec);
    return read;
}

} // namespace

CurrentPolicies::CurrentPolicies(Reader read, QObject* parent)
    : QObject(parent)
    , m_read(read ? std::move(read) : Reader(readStored))
{
    if (!read)
        watch();
    refresh();
}

CurrentPolicies::~CurrentPolicies()
{
    // The store goes at quit, after the event loop: a read still under way (which may write the
    // safe list's defaults) is let finish, for a bounded time, before the files and the objects
    // it uses go with the process.
    std::unique_lock lock(m_inFlight->lock);
    m_inFlight->done.wait_for(lock, FileThreads::kQuitWait, [this] { return !m_inFlight->reading; });
}

void CurrentPolicies::watch()
{
    // The folder, so that a file written anew (an editor's save, an atomic replace) is seen; the
    // files too, once a read found them, so that an edit through a symbolic link is.
    m_watcher = new QFileSystemWatcher(this);
    m_watcher->addPath(QString::fromStdString(Policies::url().parent_path().string()));
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { refresh(); });
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { refresh(); });
}

void CurrentPolicies::watchFiles()
{
    if (!m_watcher)
        return;
    // A file replaced by a rename drops out of the watch: each read takes the one now there back
    // in. Only files the read found are asked for, so that nothing here looks at the disk.
    const QStringList watched = m_watcher->files();
    for (const auto& [path, found] :
         {std::pair{Policies::url(), m_current->policiesFound}, std::pair{SafeList::url(), m_current->safeListFound}}) {
        const QString name = QString::fromStdString(path.string());
        if (found && !watched.contains(name))
            m_watcher->addPath(name);
    }
}

const std::vector<Policy>& CurrentPolicies::policies() const
{
    static const std::vector<Policy> none;
    return m_current ? m_current->policies : none;
}

const std::vector<std::string>& CurrentPolicies::safeList() const
{
    static const std::vector<std::string> none;
    return m_current ? m_current->safeList : none;
}

Policy CurrentPolicies::policyFor(const std::optional<std::string>& cwd) const
{
    if (!m_current)
        return Policy{"", false, false, false};
    return Policies::policyFor(cwd, m_current->policies);
}

void CurrentPolicies::refresh()
{
    // One read at a time: a file on a hung disk must not pile reads up behind it.
    if (m_reading) {
        m_again = true;
        return;
    }
    m_reading = true;
    {
        std::lock_guard lock(m_inFlight->lock);
        m_inFlight->reading = true;
    }
    const bool queued =
        FileThreads::shared().run([read = m_read, inFlight = m_inFlight, guard = QPointer<CurrentPolicies>(this)] {
            auto found = std::make_shared<Read>(read());
            GuiThread::post([guard, found] {
                if (guard)
                    guard->landed(std::move(*found));
            });
            std::lock_guard lock(inFlight->lock);
            inFlight->reading = false;
            inFlight->done.notify_all();
        });
    if (!queued) {
        m_reading = false;
        std::lock_guard lock(m_inFlight->lock);
        m_inFlight->reading = false;
    }
}

void CurrentPolicies::landed(Read read)
{
    m_reading = false;
    const bool different = !m_current || *m_current != read;
    m_current = std::move(read);
    watchFiles();
    if (different)
        emit changed();
    if (m_again) {
        m_again = false;
        refresh();
    }
}

} // namespace corvelle
