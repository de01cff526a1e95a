#pragma once

#include <QObject>

namespace corvelle
{

class EventStore;

/// Whether the panel may take decisions now. While the screen is locked (the panel may be in
/// view of anyone passing) or a privacy hold is on, the decision buttons, the reply bar and the
/// decision shortcuts are off; every view that offers one of them reads `decisionsAllowed()`
/// and follows `changed`.
class DecisionGate final : public QObject
{
    Q_OBJECT
public:
    explicit DecisionGate(EventStore& store, QObject* parent = nullptr);

    bool decisionsAllowed() const
    {
        return m_allowed;
    }
    bool screenLocked() const
    {
        return m_locked;
    }
    /// Told by the away tracker.
    void setScreenLocked(bool locked);

signals:
    void changed(bool decisionsAllowed);

private:
    void update();

    EventStore& m_store;
    bool m_locked = false;
    bool m_allowed = true;
};

} // namespace corvelle
