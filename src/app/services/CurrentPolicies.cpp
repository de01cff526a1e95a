#include "app/services/CurrentPolicies.h"

#include "app/services/FileThreads.h"
#include "core/policy/Policies.h"
#include "core/policy/SafeList.h"
#include "platform/GuiThread.h"

#include <QFileSystemWatcher>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <utility>

namespace corvelle
{

CurrentPolicies::Read CurrentPolicies::readStored()
{
    CurrentPolicies::Read read{Policies::read(), SafeList::read(), {}};
    std::error_code ec;
    for (std::filesystem::path folder = Policies::url().parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (std::filesystem::is_directory(folder, ec)) {
            read.folder = folder.string();
            break;
        }
        if (folder == folder.parent_path())
            break;
    }
    return read;
}

CurrentPolicies::CurrentPolicies(Reader read, QObject* parent)
    : QObject(parent)
    , m_read(read ? std::move(read) : Reader(readStored))
{
    m_retry = new QTimer(this);
    m_retry->setInterval(kProblemRetry);
    connect(m_retry, &QTimer::timeout, this, [this] { refresh(); });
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
    // files too, once a read found them, so that an edit through a symbolic link is. What to
    // watch comes from the reads, so that a folder made later is followed too.
    m_watcher = new QFileSystemWatcher(this);
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { refresh(); });
    connect(m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { refresh(); });
}

bool CurrentPolicies::watchWhatWasFound()
{
    bool added = false;
    // One folder: the data folder once it is there, until then the nearest one above it. Only
    // paths the read found are asked for, so that nothing here looks at the disk.
    const QString folder = QString::fromStdString(m_current->folder);
    const QString policies = QString::fromStdString(Policies::url().string());
    const QString safeList = QString::fromStdString(SafeList::url().string());
    for (const QString& watched : m_watcher->directories()) {
        // A folder in a file's place is watched as that file.
        if (watched != folder && watched != policies && watched != safeList)
            m_watcher->removePath(watched);
    }
    const auto watching = [this](const QString& path) {
        return m_watcher->files().contains(path) || m_watcher->directories().contains(path);
    };
    if (!folder.isEmpty() && !watching(folder))
        added = m_watcher->addPath(folder) || added;
    // A file replaced by a rename drops out of the watch: each read takes the one now there back in.
    for (const auto& [name, found] :
         {std::pair{policies, m_current->policies.found}, std::pair{safeList, m_current->safeList.found}}) {
        if (found && !watching(name))
            added = m_watcher->addPath(name) || added;
    }
    return added;
}

const std::vector<Policy>& CurrentPolicies::policies() const
{
    static const std::vector<Policy> none;
    return m_current ? m_current->policies.policies : none;
}

const std::vector<std::string>& CurrentPolicies::safeList() const
{
    static const std::vector<std::string> none;
    return m_current ? m_current->safeList.patterns : none;
}

std::optional<std::string> CurrentPolicies::policiesProblem() const
{
    return m_current ? m_current->policies.problem : std::nullopt;
}

std::optional<std::string> CurrentPolicies::safeListProblem() const
{
    return m_current ? m_current->safeList.problem : std::nullopt;
}

Policy CurrentPolicies::policyFor(const std::optional<std::string>& cwd) const
{
    if (!m_current)
        return Policies::strictPolicy();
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
    // Over when the task goes, run or not: one the file threads drop at quit never runs, and the
    // destructor must not wait its whole bound for it.
    auto over = std::shared_ptr<void>(nullptr, [inFlight = m_inFlight](void*) {
        std::lock_guard lock(inFlight->lock);
        inFlight->reading = false;
        inFlight->done.notify_all();
    });
    const bool queued =
        FileThreads::shared().run([read = m_read, over, guard = QPointer<CurrentPolicies>(this)]() mutable {
            auto found = std::make_shared<Read>(read());
            GuiThread::post([guard, found] {
                if (guard)
                    guard->landed(std::move(*found));
            });
            over.reset();
        });
    if (!queued)
        m_reading = false;
}

void CurrentPolicies::landed(Read read)
{
    m_reading = false;
    const bool different = !m_current || *m_current != read;
    m_current = std::move(read);
    if (watchWhatWasFound())
        m_again = true;
    // A file that could not be looked at may come back with nothing to tell the watch (a mount
    // that returns, a disk that recovers): while one is so it is looked at again now and then,
    // one attribute look-up each time, so the problem clears once it reads. A file that is there
    // but broken is seen by the watch when it is edited.
    const auto unseen = [](const auto& stored) { return stored.problem && !stored.found; };
    if (unseen(m_current->policies) || unseen(m_current->safeList)) {
        if (!m_retry->isActive())
            m_retry->start();
    } else {
        m_retry->stop();
    }
    if (different)
        emit changed();
    if (m_again) {
        m_again = false;
        refresh();
    }
}

} // namespace corvelle
