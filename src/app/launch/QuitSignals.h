#pragma once

#include "core/base/UniqueFd.h"

#include <QObject>

class QSocketNotifier;

namespace corvelle
{

/// Turns SIGTERM, SIGINT and SIGHUP into a call on the GUI thread, so that a stop from outside
/// (a service manager, a terminal's Ctrl-C, a closed terminal) takes the application's normal
/// quit path. The signal handler only writes one byte into a pipe; everything else runs in the
/// event loop. One instance per process.
class QuitSignals final : public QObject
{
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    /// Whether the handlers are in place.
    bool installed() const
    {
        return m_notifier != nullptr;
    }

signals:
    /// One of the three signals arrived.
    void received(int signal);

private:
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
    /// The pipe's two ends; the signal handler writes through a plain copy of the write end.
    UniqueFd m_readEnd;
    UniqueFd m_writeEnd;
};

} // namespace corvelle
