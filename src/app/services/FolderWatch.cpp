#include "app/services/FolderWatch.h"

#include "core/base/Log.h"
#include "platform/GuiThread.h"

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace corvelle
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{

// The same mask for every watch: inotify keeps one watch per folder, and a second add replaces
// the first's mask. A folder watch reports writes to the files in it (IN_MODIFY), so the files
// themselves need no watch of their own.
constexpr std::uint32_t kMask = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE
                                | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

struct FolderWatch::Worker
{
    // What one inotify watch stands for; a folder shared by two places has one entry each.
    struct Watch
    {
        std::size_t place = 0;
        fs::path path;
        /// Sub-folder level below the place's folder; -1 for a parent watched until the place appears.
        int level = 0;
    };

    std::vector<Place> places;
    std::function<void(std::size_t)> changed;
    std::chrono::milliseconds settle;
    std::chrono::milliseconds fallback;

    std::mutex lock;
    QObject* receiver = nullptr; // null once stopped
    std::thread thread;
    int inotify = -1;
    int wake = -1;
    std::atomic<bool> watching{false};

    // The thread's own.
    std::unordered_map<int, std::vector<Watch>> watches;
    std::vector<std::optional<Clock::time_point>> due;

    void post(std::size_t place, const std::shared_ptr<Worker>& self)
    {
        std::lock_guard guard(lock);
        if (!receiver)
            return;
        GuiThread::postTo(receiver, [self, place] {
            {
                std::lock_guard check(self->lock);
                if (!self->receiver)
                    return;
            }
            self->changed(place);
        });
    }

    void mark(std::size_t place)
    {
        if (!due[place])
            due[place] = Clock::now() + settle;
    }

    /// False when the watch limit is reached: the caller falls back to ticking.
    bool add(const fs::path& path, std::size_t place, int level)
    {
        const int wd = ::inotify_add_watch(inotify, path.c_str(), kMask);
        if (wd < 0)
            return errno != ENOSPC && errno != ENOMEM;
        auto& entries = watches[wd];
        for (const Watch& entry : entries)
            if (entry.place == place && entry.level == level)
                return true;
        entries.push_back({place, path, level});
        return true;
    }

    bool addTree(const fs::path& folder, std::size_t place, int level)
    {
        if (!add(folder, place, level))
            return false;
        if (level >= places[place].depth)
            return true;
        std::error_code error;
        for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
             !error && it != fs::directory_iterator();
             it.increment(error)) {
            std::error_code typeError;
            if (it->is_directory(typeError) && !it->is_symlink(typeError))
                if (!addTree(it->path(), place, level + 1))
                    return false;
        }
        return true;
    }

    /// Watches the place's folder if it exists (true), else its nearest existing parent, whose
    /// watch descriptor goes to `parentWatch`. A folder made below that parent before its watch
    /// began would never be reported, so the path is looked at again after each watch until the
    /// watched parent is the deepest part that exists.
    bool setUp(std::size_t place, int* parentWatch = nullptr)
    {
        const fs::path& folder = places[place].folder;
        std::error_code error;
        int added = -1; // the parent watch this call made, given up when a deeper one is made
        for (;;) {
            if (fs::is_directory(folder, error)) {
                if (added >= 0)
                    forget(added, place, -1);
                if (!addTree(folder, place, 0))
                    watching = false;
                return true;
            }
            fs::path parent = folder.parent_path();
            fs::path next = folder;
            while (!parent.empty() && !fs::is_directory(parent, error) && parent != parent.parent_path()) {
                next = parent;
                parent = parent.parent_path();
            }
            if (parent.empty() || !fs::is_directory(parent, error))
                return false;
            if (!add(parent, place, -1)) {
                watching = false;
                return false;
            }
            const int wd = ::inotify_add_watch(inotify, parent.c_str(), kMask);
            if (added >= 0 && added != wd)
                forget(added, place, -1);
            added = wd;
            if (parentWatch)
                *parentWatch = wd;
            if (!fs::is_directory(next, error))
                return false;
        }
    }

    /// Drops one place's use of a watch, and the watch once no place uses it.
    void forget(int wd, std::size_t place, int level)
    {
        const auto found = watches.find(wd);
        if (found == watches.end())
            return;
        std::erase_if(found->second, [&](const Watch& entry) { return entry.place == place && entry.level == level; });
        if (found->second.empty()) {
            ::inotify_rm_watch(inotify, wd);
            watches.erase(found);
        }
    }

    void handle(const inotify_event& event)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            for (std::size_t place = 0; place < places.size(); ++place)
                mark(place);
            return;
        }
        const auto found = watches.find(event.wd);
        if (found == watches.end())
            return;
        const std::vector<Watch> entries = found->second;
        if (event.mask & IN_IGNORED) {
            // The folder is gone and the kernel has dropped its watch.
            watches.erase(found);
            for (const Watch& entry : entries) {
                const bool appeared = entry.level <= 0 && setUp(entry.place);
                if (appeared || entry.level >= 0)
                    mark(entry.place);
            }
            return;
        }
        const std::string name = event.len ? std::string(event.name) : std::string();
        for (const Watch& entry : entries) {
            const Place& place = places[entry.place];
            if (entry.level < 0) {
                // A parent of a place that is missing: look again whether it has appeared.
                int parent = -1;
                if (setUp(entry.place, &parent)) {
                    forget(event.wd, entry.place, -1);
                    mark(entry.place);
                } else if (parent != event.wd) {
                    forget(event.wd, entry.place, -1);
                }
                continue;
            }
            if (event.mask & IN_MOVE_SELF) {
                // Moved away: what is now at the path is watched instead.
                forget(event.wd, entry.place, entry.level);
                if (entry.level == 0)
                    setUp(entry.place);
                mark(entry.place);
                continue;
            }
            if (event.mask & IN_DELETE_SELF) {
                mark(entry.place);
                continue;
            }
            if (entry.level == 0 && place.name && name != *place.name)
                continue;
            if ((event.mask & (IN_CREATE | IN_MOVED_TO)) && (event.mask & IN_ISDIR) && entry.level < place.depth)
                if (!addTree(entry.path / name, entry.place, entry.level + 1))
                    watching = false;
            mark(entry.place);
        }
    }

    void run(const std::shared_ptr<Worker>& self)
    {
        due.assign(places.size(), std::nullopt);
        if (inotify >= 0) {
            for (std::size_t place = 0; place < places.size(); ++place)
                setUp(place);
        }
        // Once at the start: what changed while the watches were being set up is not missed.
        for (std::size_t place = 0; place < places.size(); ++place)
            mark(place);
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            int timeout = -1;
            const auto now = Clock::now();
            std::optional<Clock::time_point> next;
            for (const auto& when : due)
                if (when && (!next || *when < *next))
                    next = when;
            if (!watching && !next)
                next = now + fallback;
            if (next)
                timeout = static_cast<int>(
                    std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(*next - now).count()));
            pollfd fds[2] = {{wake, POLLIN, 0}, {watching ? inotify : -1, POLLIN, 0}};
            const int ready = ::poll(fds, 2, timeout);
            if (ready < 0 && errno != EINTR)
                return;
            if (fds[0].revents)
                return;
            if (ready > 0 && (fds[1].revents & POLLIN)) {
                const ssize_t n = ::read(inotify, buffer, sizeof buffer);
                for (ssize_t at = 0; n > 0 && at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    handle(*event);
                    at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                }
                if (!watching) {
                    logLine("folder watch: inotify watch limit reached; reading on a timer instead");
                    for (std::size_t place = 0; place < places.size(); ++place)
                        mark(place);
                }
            }
            const auto after = Clock::now();
            for (std::size_t place = 0; place < places.size(); ++place) {
                if (due[place] && *due[place] <= after) {
                    due[place].reset();
                    post(place, self);
                    if (!watching)
                        due[place] = after + fallback;
                }
            }
        }
    }
};

FolderWatch::FolderWatch(QObject* receiver,
                         std::vector<Place> places,
                         std::function<void(std::size_t place)> changed,
                         std::chrono::milliseconds settle,
                         std::chrono::milliseconds fallback)
    : m_worker(std::make_shared<Worker>())
{
    Worker& worker = *m_worker;
    worker.places = std::move(places);
    worker.changed = std::move(changed);
    worker.settle = settle;
    worker.fallback = fallback;
    worker.receiver = receiver;
    worker.inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    worker.watching = worker.inotify >= 0;
    if (!worker.watching)
        logLine("folder watch: no inotify; reading on a timer instead");
    worker.wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (worker.wake < 0) {
        logLine("folder watch: no eventfd; changes are not watched");
        return;
    }
    try {
        worker.thread = std::thread([self = m_worker] { self->run(self); });
    } catch (const std::system_error& error) {
        logLine(std::string("folder watch: could not start its thread: ") + error.what());
    }
}

FolderWatch::~FolderWatch()
{
    stop();
    if (m_worker->inotify >= 0)
        ::close(m_worker->inotify);
    if (m_worker->wake >= 0)
        ::close(m_worker->wake);
}

void FolderWatch::stop()
{
    {
        std::lock_guard guard(m_worker->lock);
        m_worker->receiver = nullptr;
    }
    if (m_worker->thread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_worker->wake, &one, sizeof one);
        m_worker->thread.join();
    }
}

bool FolderWatch::watching() const
{
    return m_worker->watching && m_worker->thread.joinable();
}

} // namespace corvelle
