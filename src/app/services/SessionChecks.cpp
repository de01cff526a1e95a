/*
 * Answers whether a session folder exists from an in-memory map that isFolder reads at once, while
 * stale or missing entries are looked up on a file worker. The worker posts its result back to the
 * GUI thread, where answered stores it and emits changed only when the value a row would show
 * flips.
 */
#include "app/services/SessionChecks.h"

#include "app/services/FileThreads.h"
#include "platform/GuiThread.h"

#include <QCoreApplication>
#include <QPointer>

#include <filesystem>
#include <system_error>

namespace corvelle
{

SessionChecks& SessionChecks::shared()
{
    OwningThread::checkMainThread("SessionChecks::shared");
    // A QPointer, so once the application object (the parent) deletes the instance, the next call
    // builds a new one rather than returning a dangling reference.
    static QPointer<SessionChecks> instance;
    if (!instance)
        instance = new SessionChecks(QCoreApplication::instance());
    return *instance;
}

SessionChecks::SessionChecks(QObject* parent)
    : QObject(parent)
{
}

bool SessionChecks::isFolder(const std::string& path)
{
    m_owner.check("SessionChecks::isFolder");
    const auto now = std::chrono::steady_clock::now();
    const auto known = m_folders.find(path);
    const bool fresh = known != m_folders.end() && now - known->second.at < kFresh;
    // insert(...).second is false while a look-up for this path is in flight, so repeated rebuilds
    // start no second worker.
    if (!fresh && m_checking.insert(path).second) {
        (void)FileThreads::shared().run([path, guard = QPointer<SessionChecks>(this)] {
            std::error_code error;
            const bool folder = std::filesystem::is_directory(path, error);
            GuiThread::post([guard, path, folder] {
                if (guard)
                    guard->answered(path, folder);
            });
        });
    }
    return known != m_folders.end() && known->second.folder;
}

void SessionChecks::answered(const std::string& path, bool folder)
{
    m_owner.check("SessionChecks::answered");
    m_checking.erase(path);
    // A new path arriving at the limit drops every stored answer, not just one entry; rows read
    // false again until fresh answers arrive.
    if (m_folders.size() >= kMaxAnswers && !m_folders.count(path))
        m_folders.clear();
    const auto known = m_folders.find(path);
    const bool different = known == m_folders.end() ? folder : known->second.folder != folder;
    m_folders[path] = {std::chrono::steady_clock::now(), folder};
    // An unknown folder read as missing: only a change of what the rows showed is announced.
    if (different)
        emit changed();
}

void SessionChecks::announce()
{
    m_owner.check("SessionChecks::announce");
    emit changed();
}

} // namespace corvelle
