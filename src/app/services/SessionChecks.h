#pragma once

#include "core/base/OwningThread.h"

#include <QObject>

#include <chrono>
#include <map>
#include <set>
#include <string>

namespace corvelle
{

/// What the session rows ask of this machine, answered from memory: whether a session's folder
/// exists. The answer is looked up on a worker (the folder may sit on a hung network share)
/// and kept for a few seconds; a row asks at every rebuild and is never held. `changed` tells the
/// rows when an answer they may show came in different, so they ask again. GUI thread only.
class SessionChecks final : public QObject
{
    Q_OBJECT
public:
    /// How long an answer is used before it is looked up again.
    static constexpr std::chrono::seconds kFresh{10};
    /// At most this many answers are kept: folders come from agents.
    static constexpr std::size_t kMaxAnswers = 1024;

    static SessionChecks& shared();

    /// Whether `path` names a folder, as last looked up; false until the first answer. A missing
    /// or old answer is looked up again.
    bool isFolder(const std::string& path);
    /// Whether a look-up is under way.
    bool checking() const
    {
        return !m_checking.empty();
    }
    /// Tells the rows that something they show may read differently now (another cache, such as
    /// the terminal control's reach of a terminal, got a new answer).
    void announce();

signals:
    void changed();

private:
    explicit SessionChecks(QObject* parent);
    void answered(const std::string& path, bool folder);

    struct Answer
    {
        std::chrono::steady_clock::time_point at;
        bool folder = false;
    };
    std::map<std::string, Answer> m_folders;
    std::set<std::string> m_checking;
    OwningThread m_owner;
};

} // namespace corvelle
