#pragma once

#include "core/policy/Policy.h"

#include <QObject>

class QFileSystemWatcher;

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

/// The per-folder policies ("policies.json") and the safe list ("safelist.json") as last read, for
/// the GUI thread. Both are read on a file thread when this is made and whenever the system says
/// something changed in their folder (an unchanged file costs one attribute look-up there), and
/// each read comes back through one queued call, so a decision never touches the disk and an idle
/// application never wakes to look. Until the first read is back every flag is off and the safe
/// list is empty: nothing a policy could forbid happens before the policies are known. GUI thread
/// only.
class CurrentPolicies final : public QObject
{
    Q_OBJECT
public:
    /// What one read finds.
    struct Read
    {
        std::vector<Policy> policies;
        std::vector<std::string> safeList;
        // Whether each file was there, so that it can be watched once it is.
        bool policiesFound = false;
        bool safeListFound = false;
        bool operator==(const Read&) const = default;
    };
    /// Reads both files; runs on a file thread.
    using Reader = std::function<Read()>;

    /// `read` defaults to the stored files of the current home, whose folder is then watched;
    /// with another reader nothing is watched and `refresh()` stands for a change.
    explicit CurrentPolicies(Reader read = {}, QObject* parent = nullptr);
    ~CurrentPolicies() override;

    /// Whether a read has come back.
    bool known() const
    {
        return m_current.has_value();
    }
    /// The policies as last read; empty until the first read is back.
    const std::vector<Policy>& policies() const;
    /// The policy that governs `cwd` (see `Policies::policyFor`); every flag off while the
    /// policies are not known.
    Policy policyFor(const std::optional<std::string>& cwd) const;
    /// The safe list as last read; empty until the first read is back.
    const std::vector<std::string>& safeList() const;

    /// Reads the files again now, on a file thread; a read already under way is followed by one more.
    void refresh();

signals:
    /// A read came back with policies different from the ones held.
    void changed();

private:
    void landed(Read read);
    void watch();
    void watchFiles();

    Reader m_read;
    QFileSystemWatcher* m_watcher = nullptr;
    std::optional<Read> m_current;
    bool m_reading = false;
    bool m_again = false;
    // Whether a read is under way on a file thread, for the destructor's wait.
    struct InFlight
    {
        std::mutex lock;
        std::condition_variable done;
        bool reading = false;
    };
    std::shared_ptr<InFlight> m_inFlight = std::make_shared<InFlight>();
};

} // namespace corvelle
