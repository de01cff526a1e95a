#include "app/services/UsageModel.h"

#include "core/protocol/CVPaths.h"
#include "core/usage/UsageLoader.h"

#include <QFileSystemWatcher>
#include <QPointer>

namespace corvelle
{

UsageModel::UsageModel(Scheduler& clock, QObject* parent)
    : UsageModel(
        clock, [] { return UsageLoader::load(); }, CVPaths::cache(), parent)
{
}

UsageModel::UsageModel(Scheduler& clock, Loader loader, std::filesystem::path cacheFolder, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_loader(std::move(loader))
    , m_cacheFolder(std::move(cacheFolder))
{
}

UsageModel::~UsageModel()
{
    m_timer.cancel();
}

void UsageModel::start()
{
    refresh();
    watchCacheDirectory();
    m_timer = m_clock.every(kRefreshSeconds, [this] { refresh(); });
}

void UsageModel::refresh()
{
    if (m_loading) {
        m_loadAgain = true;
        return;
    }
    m_loading = true;
    const bool started = m_work.run([this, loader = m_loader]() -> BackgroundWork::Apply {
        std::vector<ProviderUsage> providers = loader();
        return [this, providers = std::move(providers)]() mutable { loaded(std::move(providers)); };
    });
    // No thread to be had: the next tick or folder change tries again.
    if (!started)
        m_loading = false;
}

void UsageModel::loaded(std::vector<ProviderUsage> providers)
{
    m_loading = false;
    if (providers != m_providers) {
        m_providers = std::move(providers);
        emit providersChanged();
    }
    if (m_loadAgain) {
        m_loadAgain = false;
        refresh();
    }
}

bool UsageModel::watching() const
{
    return m_watcher && !m_watcher->directories().isEmpty();
}

void UsageModel::watchCacheDirectory()
{
    auto* watcher = new QFileSystemWatcher(this);
    // A folder that cannot be watched (missing, unreadable) leaves only the timer.
    if (!watcher->addPath(QString::fromStdString(m_cacheFolder.string()))) {
        delete watcher;
        return;
    }
    // The watcher is the model's child: its events stop with the model.
    connect(watcher, &QFileSystemWatcher::directoryChanged, this, &UsageModel::refresh);
    delete m_watcher;
    m_watcher = watcher;
}

} // namespace corvelle
