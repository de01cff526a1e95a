#pragma once

#include "core/base/Scheduler.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QTcpServer;
class QTcpSocket;

namespace corvelle
{

/// The optional read-only dashboard: a small HTTP/1.1 server on 127.0.0.1 that serves one page
/// and its state document to a browser on this machine, and nothing else. Every request must
/// carry the per-launch key; `DashboardAccess::route` checks the request. Each connection is
/// read up to 8192 bytes, answered once and cut 5 s after it was accepted. Lives on the GUI
/// thread.
class DashboardServer final : public QObject
{
    Q_OBJECT
public:
    /// Produces the state document's body; calls `respond` once, on the GUI thread.
    using StateProvider = std::function<void(std::function<void(std::string)> respond)>;

    static constexpr std::size_t kRequestLimit = 8192;
    static constexpr double kConnectionSeconds = 5;
    /// How long the page that hands the key to the browser stays on disk.
    static constexpr double kRedirectSeconds = 10;

    explicit DashboardServer(Scheduler& clock, QObject* parent = nullptr);
    ~DashboardServer() override;

    /// Stops any listener; port 0 leaves the server off, any other port listens on 127.0.0.1.
    void start(std::uint16_t port);
    /// Closes the listener; the port becomes 0.
    void stop();

    /// Why the last `start` serves nothing ("Port 4141 is in use"); empty after a start that
    /// listens, after `stop` and before any start.
    const QString& failure() const
    {
        return m_failure;
    }
    /// The port being served; 0 while off.
    std::uint16_t port() const
    {
        return m_port;
    }
    /// The access key of this run: a random UUID, never written anywhere but the redirect page.
    const std::string& token() const
    {
        return m_token;
    }
    /// "http://127.0.0.1:<port>/?t=<key>".
    std::string pageURL() const;
    /// Until replaced, the state document is "{}".
    void setStateProvider(StateProvider provider);

    /// Opens the dashboard in the default browser without putting the key on a command line:
    /// writes a small page that forwards to `pageURL` into the run folder (mode 0600), opens
    /// that file and removes it after a few seconds. False when the server is off or the page
    /// could not be written; otherwise `opened`, when given, hears on the GUI thread whether an
    /// application took the page (the reason when none did).
    bool openPage(std::function<void(std::optional<QString> failure)> opened = {});
    /// The file `openPage` wrote last (removed again after `kRedirectSeconds`).
    const std::filesystem::path& redirectFile() const
    {
        return m_redirectFile;
    }

    /// The page served at "/".
    static const std::string& page();

private:
    void accept();
    void receive(QPointer<QTcpSocket> socket);
    void respond(QPointer<QTcpSocket> socket, const std::string& request);

    Scheduler& m_clock;
    QTcpServer* m_listener = nullptr;
    std::uint16_t m_port = 0;
    std::string m_token;
    StateProvider m_stateProvider;
    std::filesystem::path m_redirectFile;
    QString m_failure;
    /// Each connection's time limit, and the removal of each page handed to the browser.
    TaskGroup m_connectionLimits{m_clock};
    TaskGroup m_pageRemovals{m_clock};
};

} // namespace corvelle
