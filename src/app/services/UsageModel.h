#pragma once

#include "app/services/BackgroundWork.h"
#include "core/base/Scheduler.h"
#include "core/usage/ProviderUsage.h"

#include <QObject>

#include <filesystem>
#include <functional>
#include <vector>

class QFileSystemWatcher;

namespace corvelle
{

/// The agents' rate-limit usage as the interface shows it: loaded at start, every minute and
/// whenever an entry of the cache folder is created, removed or renamed (the Claude figures
/// arrive as a new file there). Only a list that differs from the current one is published.
/// The loads walk the agents' log folders and run on a worker, one at a time; a refresh asked for
/// during a load runs once after it, so the newest figures always win. GUI thread only.
class UsageModel final : public QObject
{
    Q_OBJECT
public:
    using Loader = std::function<std::vector<ProviderUsage>()>;

    static constexpr double kRefreshSeconds = 60.0;

    /// Loads with `UsageLoader::load` and watches the cache folder.
    explicit UsageModel(Scheduler& clock, QObject* parent = nullptr);
    /// Loads with `loader` and watches `cacheFolder` (for tests).
    UsageModel(Scheduler& clock, Loader loader, std::filesystem::path cacheFolder, QObject* parent = nullptr);
    ~UsageModel() override;

    /// Loads at once, then starts the folder watch and the one-minute timer. Call once.
    void start();
    /// Loads again on the worker and publishes the list when it differs.
    void refresh();
    /// Whether a load is under way or asked for.
    bool loading() const
    {
        return m_loading;
    }

    const std::vector<ProviderUsage>& providers() const
    {
        return m_providers;
    }
    /// Whether the cache folder is being watched.
    bool watching() const;

signals:
    void providersChanged();

private:
    void watchCacheDirectory();
    void loaded(std::vector<ProviderUsage> providers);

    Scheduler& m_clock;
    Loader m_loader;
    std::filesystem::path m_cacheFolder;
    std::vector<ProviderUsage> m_providers;
    TaskHandle m_timer;
    QFileSystemWatcher* m_watcher = nullptr;
    bool m_loading = false;
    bool m_loadAgain = false;
    // Last: stopped first, so no result arrives while the rest goes.
    BackgroundWork m_work{this};
};

} // namespace corvelle
