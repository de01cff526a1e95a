#include "app/services/CurrentPolicies.h"

#include "app/services/FileThreads.h"
#include "core/policy/Policies.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>
#include <utility>

namespace corvelle
{

CurrentPolicies::CurrentPolicies(Scheduler& scheduler, Read read, QObject* parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_read(read ? std::move(read) : Read([] { return Policies::load(); }))
{
    refresh();
    m_poll = m_scheduler.every(kPollSeconds, [guard = QPointer<CurrentPolicies>(this)] {
        if (guard)
            guard->refresh();
    });
}

CurrentPolicies::~CurrentPolicies()
{
    m_poll.cancel();
}

const std::vector<Policy>& CurrentPolicies::policies() const
{
    static const std::vector<Policy> none;
    return m_policies ? *m_policies : none;
}

Policy CurrentPolicies::policyFor(const std::optional<std::string>& cwd) const
{
    if (!m_policies)
        return Policy{"", false, false, false};
    return Policies::policyFor(cwd, *m_policies);
}

void CurrentPolicies::refresh()
{
    // One read at a time: a file on a hung disk must not pile reads up behind it.
    if (m_reading) {
        m_again = true;
        return;
    }
    m_reading = true;
    const bool queued = FileThreads::shared().run([read = m_read, guard = QPointer<CurrentPolicies>(this)] {
        auto policies = std::make_shared<std::vector<Policy>>(read());
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, policies] {
                if (guard)
                    guard->landed(std::move(*policies));
            },
            Qt::QueuedConnection);
    });
    if (!queued)
        m_reading = false;
}

void CurrentPolicies::landed(std::vector<Policy> read)
{
    m_reading = false;
    const bool different = !m_policies || *m_policies != read;
    m_policies = std::move(read);
    if (different)
        emit changed();
    if (m_again) {
        m_again = false;
        refresh();
    }
}

} // namespace corvelle
