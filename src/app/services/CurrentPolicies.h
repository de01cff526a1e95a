#pragma once

#include "core/base/Scheduler.h"
#include "core/policy/Policy.h"

#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

/// The per-folder policies as last read from "policies.json", for the GUI thread. The file is read
/// on a file thread when this is made and at every poll (an unchanged file costs one attribute
/// look-up there), and each read comes back through one queued call, so asking for a policy never
/// touches the disk. Until the first read is back every flag is off: nothing a policy could forbid
/// happens before the policies are known. GUI thread only.
class CurrentPolicies final : public QObject
{
    Q_OBJECT
public:
    /// Reads the policies; runs on a file thread.
    using Read = std::function<std::vector<Policy>()>;

    /// How often the file is looked at again.
    static constexpr double kPollSeconds = 1.0;

    /// `read` defaults to the stored policies of the current home.
    explicit CurrentPolicies(Scheduler& scheduler, Read read = {}, QObject* parent = nullptr);
    ~CurrentPolicies() override;

    /// Whether a read has come back.
    bool known() const
    {
        return m_policies.has_value();
    }
    /// The policies as last read; empty until the first read is back.
    const std::vector<Policy>& policies() const;
    /// The policy that governs `cwd` (see `Policies::policyFor`); every flag off while the
    /// policies are not known.
    Policy policyFor(const std::optional<std::string>& cwd) const;

    /// Reads the file again now, on a file thread; a read already under way is followed by one more.
    void refresh();

signals:
    /// A read came back with policies different from the ones held.
    void changed();

private:
    void landed(std::vector<Policy> read);

    Scheduler& m_scheduler;
    Read m_read;
    TaskHandle m_poll;
    std::optional<std::vector<Policy>> m_policies;
    bool m_reading = false;
    bool m_again = false;
};

} // namespace corvelle
