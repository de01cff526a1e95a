/*
 * Stores the activity timeline as one JSON file, with every file access run as a task on a single
 * SerialQueue. load, flush and wait block the caller through sync until their task has run behind
 * everything queued before it, while save enqueues through async and returns. The queued save task
 * captures copies of the timeline, path and tracker and calls the static write, so it touches no
 * member of the object.
 */
#include "core/records/ActivityTimelineStorage.h"

#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/base/Log.h"
#include "core/base/SerialQueue.h"

#include <sys/stat.h>

namespace corvelle
{

ActivityTimelineStorage::ActivityTimelineStorage(std::filesystem::path url, std::shared_ptr<UnsavedRecords> unsaved)
    : m_url(std::move(url))
    , m_unsaved(std::move(unsaved))
    , m_worker(std::make_unique<SerialQueue>())
{
}

ActivityTimelineStorage::~ActivityTimelineStorage() = default;

ActivityTimeline ActivityTimelineStorage::load(double now)
{
    ActivityTimeline result;
    // The lambda fills result by reference; sync returns only after the task has run, so result is
    // set before load returns it.
    sync([&] {
        struct stat st
        {
        };
        // lstat fails for a missing path, so the task ends and the default, empty timeline is
        // returned with nothing renamed.
        if (::lstat(m_url.c_str(), &st) != 0)
            return;
        const auto content = readFile(m_url);
        const auto json = content ? parseJson(*content) : std::nullopt;
        ActivityTimeline stored;
        if (json && readJson(*json, stored)) {
            result = ActivityTimeline({stored.entries().begin(), stored.entries().end()}, now);
            return;
        }
        std::error_code ec;
        // Reached when reading, parsing or readJson fails. A failed rename is only logged, and
        // load still returns an empty timeline.
        std::filesystem::rename(m_url, m_url.string() + ".bad", ec);
        if (ec)
            logLine("could not move aside unreadable activity timeline " + m_url.string() + ": " + ec.message());
    });
    return result;
}

void ActivityTimelineStorage::save(const ActivityTimeline& timeline, std::function<void()> saved)
{
    // The timeline is copied at call time, so later changes to the caller's timeline do not reach
    // the queued write.
    async([snapshot = timeline, url = m_url, unsaved = m_unsaved, saved = std::move(saved)] {
        if (write(snapshot, url, unsaved) && saved)
            saved();
    });
}

bool ActivityTimelineStorage::flush(const ActivityTimeline& timeline)
{
    bool written = false;
    sync([&] { written = write(timeline, m_url, m_unsaved); });
    return written;
}

void ActivityTimelineStorage::wait()
{
    sync([] {});
}

void ActivityTimelineStorage::async(std::function<void()> work)
{
    m_worker->async(std::move(work));
}

void ActivityTimelineStorage::sync(std::function<void()> work)
{
    m_worker->sync(std::move(work));
}

bool ActivityTimelineStorage::write(const ActivityTimeline& timeline,
                                    const std::filesystem::path& url,
                                    const std::shared_ptr<UnsavedRecords>& unsaved)
{
    // The timeline holds agent text and command output: owner-only.
    const auto written = writeFileAtomic(url, dumpJson(toJson(timeline)), 0600);
    if (!written)
        logLine("could not save activity timeline: " + written.error().message);
    if (unsaved)
        unsaved->tried(url.filename().string(), written, url);
    return static_cast<bool>(written);
}

} // namespace corvelle
