#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QObject;

namespace corvelle
{

/// Tells when something changes below a few folders, so that readers of agents' files run when
/// there is something new to read instead of on a timer. One thread per watch waits on inotify;
/// the changes of each place are gathered for `settle` after the first one and reported once,
/// on the receiver's thread. Every place is reported once when its watch is set up, so that a
/// change made meanwhile is not missed. A place that does not exist yet is watched for from its nearest
/// existing parent and reported once it appears. Where inotify cannot be had (no inotify, or the
/// user's watch limit reached), every place is reported every `fallback` instead.
class FolderWatch final
{
public:
    struct Place
    {
        std::filesystem::path folder;
        /// How many levels of sub-folders are watched too (0: the folder's own entries only).
        int depth = 0;
        /// When set, only changes to the entry of that name directly in `folder` count.
        std::optional<std::string> name;
    };

    /// `changed(i)` runs on `receiver`'s thread with the index of a place in `places`; never
    /// after `stop` or the destructor has returned.
    FolderWatch(QObject* receiver,
                std::vector<Place> places,
                std::function<void(std::size_t place)> changed,
                std::chrono::milliseconds settle = std::chrono::milliseconds(200),
                std::chrono::milliseconds fallback = std::chrono::seconds(2));
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    /// Ends the thread; waits for it (it never blocks on a file for long).
    void stop();

    /// Whether changes are seen through inotify rather than by the fallback's ticks.
    bool watching() const;

private:
    struct Worker;
    std::shared_ptr<Worker> m_worker;
};

} // namespace corvelle
