#pragma once

#include "app/views/SessionEntry.h"
#include "app/views/SessionRow.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace corvelle
{

/// The rows of a session list, kept by session id: a session that stays in the list keeps its
/// row (and with it the draft reply, the open bar and the hover) across refreshes.
class SessionRowPool final : public QObject
{
    Q_OBJECT
public:
    /// Makes the widget that holds a new row in the list (the row itself, or a frame around it).
    using Wrap = std::function<QWidget*(SessionRow* row)>;

    explicit SessionRowPool(QWidget* owner);

    void setWrap(Wrap wrap);
    void setDecisionsAllowed(bool allowed);
    void setLaunch(LaunchInTerminal launch);

    /// Brings the rows in line with the first `limit` of `entries`: updates kept rows, makes
    /// missing ones, deletes the rest. Returns the holders in the entries' order. A long list
    /// passes the rows in view so far as `limit`, so that its widgets cost what is on screen.
    std::vector<QWidget*> update(const std::vector<SessionEntry>& entries, std::size_t limit = SIZE_MAX);

    /// The row of a session, if it is in the list.
    SessionRow* row(const std::string& sessionId) const;
    std::size_t size() const
    {
        return m_rows.size();
    }

signals:
    void timelineRequested(const QString& sessionId);
    void interruptDelivered(const QString& sessionId);

private:
    struct Held
    {
        SessionRow* row = nullptr;
        QWidget* holder = nullptr;
    };

    QWidget* m_owner;
    Wrap m_wrap;
    bool m_decisionsAllowed = true;
    LaunchInTerminal m_launch;
    std::map<std::string, Held> m_rows;
};

} // namespace corvelle
