#pragma once

#include "core/policy/Policies.h"
#include "core/policy/Policy.h"
#include "core/policy/SafeList.h"

#include <QObject>

class QFileSystemWatcher;
class QTimer;

#include <chrono>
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
/// list is empty: nothing a policy could forbid happens before the policies are known. So too
/// while a file is there but cannot be used (it does not read, is not JSON, has a wrong type):
/// broken policies make every folder strict, a broken safe list approves nothing, and each says
/// why (`policiesProblem`, `safeListProblem`) until a read finds it good again; a file that cannot
/// even be looked at (its folder unsearchable or gone, its mount away) counts as broken, never as
/// missing, and is looked at again every few seconds while it cannot. The folder is
/// followed even when it is made after this object. GUI thread only.
class CurrentPolicies final : public QObject
{
    Q_OBJECT
public:
    /// What one read finds.
    struct Read
    {
        Policies::Stored policies;
        SafeList::Stored safeList;
        /// The data folder, or while it is missing the nearest folder above it that exists, so
        /// that its making is seen; empty when nothing is to be watched.
        std::string folder;
        bool operator==(const Read&) const = default;
    };
    /// Reads both files; runs on a file thread.
    using Reader = std::function<Read()>;

    /// `read` defaults to `readStored`. What a read names (`Read::folder`, the files it found)
    /// is watched; a reader that names nothing is read again only at `refresh()`.
    explicit CurrentPolicies(Reader read = {}, QObject* parent = nullptr);

    /// Reads the stored files of the current home and names the folder to watch.
    static Read readStored();
    ~CurrentPolicies() override;

    /// Whether a read has come back.
    bool known() const
    {
        return m_current.has_value();
    }
    /// The policies as last read; empty until the first read is back.
    const std::vector<Policy>& policies() const;
    /// The policy that governs `cwd` (see `Policies::policyFor`); every flag off while the
    /// policies are not known or their file cannot be used.
    Policy policyFor(const std::optional<std::string>& cwd) const;
    /// The safe list as last read; empty until the first read is back and while its file
    /// cannot be used.
    const std::vector<std::string>& safeList() const;
    /// Why each file, there, cannot be used now; none while it reads (or is missing).
    std::optional<std::string> policiesProblem() const;
    std::optional<std::string> safeListProblem() const;

    /// Reads the files again now, on a file thread; a read already under way is followed by one more.
    void refresh();

signals:
    /// A read came back with policies, a safe list or a problem different from the ones held.
    void changed();

private:
    void landed(Read read);
    void watch();
    // Whether a path was added to the watch (a change made before it was in it is then unseen).
    bool watchWhatWasFound();

    // How often a file with a problem is looked at again, for what no watch reports.
    static constexpr std::chrono::milliseconds kProblemRetry{5000};

    Reader m_read;
    QFileSystemWatcher* m_watcher = nullptr;
    QTimer* m_retry = nullptr;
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
