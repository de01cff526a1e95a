#pragma once

#include "core/protocol/CVPaths.h"
#include "core/records/ActivityTimeline.h"
#include "core/records/UnsavedRecords.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace corvelle
{

class SerialQueue;

/// Keeps the activity timeline in its file. All file work runs on one worker thread of its own,
/// in the order asked, so a later save never lands before an earlier one. Destroying the storage
/// finishes every queued save before it returns. Every write's outcome goes to `unsaved`, when
/// given, under the file's name.
class ActivityTimelineStorage
{
public:
    explicit ActivityTimelineStorage(std::filesystem::path url = CVPaths::data() / "activity-timeline.json",
                                     std::shared_ptr<UnsavedRecords> unsaved = nullptr);
    ~ActivityTimelineStorage();
    ActivityTimelineStorage(const ActivityTimelineStorage&) = delete;
    ActivityTimelineStorage& operator=(const ActivityTimelineStorage&) = delete;

    /// Waits for queued saves, then reads the file and rebuilds the timeline as of `now`
    /// (expired, duplicate and excess records dropped). A missing file gives an empty timeline;
    /// so does one that does not read, which is first moved aside to "<name>.bad" so the next
    /// save cannot destroy it.
    ActivityTimeline load(double now);

    /// Queues a write of the timeline as it is now and returns at once; `saved`, when given, runs
    /// on the storage's thread once the write is on disk (not when it failed).
    void save(const ActivityTimeline& timeline, std::function<void()> saved = {});

    /// Writes the timeline after every queued save and returns when it is on disk (true) or
    /// failed (false).
    bool flush(const ActivityTimeline& timeline);

    /// Returns once every save queued so far has landed or failed.
    void wait();

private:
    void async(std::function<void()> work);
    void sync(std::function<void()> work);
    static bool write(const ActivityTimeline& timeline,
                      const std::filesystem::path& url,
                      const std::shared_ptr<UnsavedRecords>& unsaved);

    std::filesystem::path m_url;
    std::shared_ptr<UnsavedRecords> m_unsaved;
    std::unique_ptr<SerialQueue> m_worker;
};

} // namespace corvelle
