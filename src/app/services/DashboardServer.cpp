/*
 * Serves the read-only dashboard over local HTTP: `accept` takes each connection, `receive`
 * gathers its request head, and `respond` answers it exactly once. Each socket keeps its own state
 * in two dynamic properties: the bytes read so far ("buffer") and whether it has been answered
 * ("answering"). `DashboardAccess::route` alone decides whether a request gets the page, the state
 * document or a rejection. `openPage` hands the key to the browser through a short-lived redirect
 * file. Both connection cut-offs and file removals run as tasks on the shared `Scheduler`.
 */
#include "app/services/DashboardServer.h"

#include "core/base/FileIO.h"
#include "core/base/Log.h"
#include "core/base/Scheduler.h"
#include "core/base/Text.h"
#include "core/base/Uuid.h"
#include "core/protocol/CVPaths.h"
#include "core/remote/DashboardAccess.h"
#include "platform/UrlOpener.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace corvelle
{
namespace
{

// Sent for every rejected route; only the status differs, and it comes from the route.
constexpr const char* kRejectionBody = R"({"ok":false,"error":"request rejected"})";

// Every response ends with these, and no other header is ever sent.
constexpr const char* kFixedHeaders = "\r\nCache-Control: no-store"
                                      "\r\nReferrer-Policy: no-referrer"
                                      "\r\nX-Content-Type-Options: nosniff"
                                      "\r\nContent-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; "
                                      "style-src 'unsafe-inline'; connect-src 'self'; frame-ancestors 'none'; "
                                      "base-uri 'none'"
                                      "\r\nConnection: close";

// Only the statuses listed get their own phrase; any other status, such as 500, goes out as
// "HTTP/1.1 500 Error".
const char* reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    default:
        return "Error";
    }
}

// Content-Length counts bytes, not characters. `kFixedHeaders` starts with CRLF and so follows it
// directly. For example, (404, "application/json", "{}") gives "HTTP/1.1 404 Not Found", then the
// type, then "Content-Length: 2", then the fixed headers, a blank line and "{}".
std::string response(int status, const char* contentType, const std::string& body)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\nContent-Type: " + contentType
           + "\r\nContent-Length: " + std::to_string(body.size()) + kFixedHeaders + "\r\n\r\n" + body;
}

// Text the page shows comes from agents: it is only ever set as text, never as markup, and no
// more of it than any view shows (SHOWN is replaced with that bound).
constexpr const char* kPage = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="utf-8"><meta name="referrer" content="no-referrer">
<meta name="viewport" content="width=device-width"><title>Corvelle</title>
<style>
body{margin:0;background:#0d0d0f;color:#f1ead9;font:14px system-ui,sans-serif}
main{max-width:640px;margin:0 auto;padding:1.5rem 1rem}
h1{font-size:1.3rem;margin:0 0 1rem}h1 small{font-size:.75rem;font-weight:400;opacity:.55;margin-left:.5rem}
#out{display:flex;flex-direction:column;gap:.6rem}
.row{border-radius:10px;background:#ffffff10;padding:.8rem;white-space:pre-wrap;overflow-wrap:anywhere}
.pending{border:1px solid #e7a76266}
</style></head>
<body><main><h1>Corvelle<small>Read-only</small></h1><div id="out">Loading…</div></main>
<script>
const key=new URLSearchParams(location.search).get("t")||"";
const out=document.getElementById("out");
function row(text,pending){const d=document.createElement("div");d.className=pending?"row pending":"row";d.textContent=text.length>SHOWN?text.slice(0,SHOWN)+"…":text;return d;}
function show(rows){out.replaceChildren(...rows);}
async function load(){
try{
const r=await fetch("/state.json?t="+encodeURIComponent(key),{cache:"no-store"});
if(!r.ok){out.textContent="Access expired. Reopen the dashboard from Corvelle.";return;}
const s=await r.json();const rows=[];
for(const p of s.pending||[])rows.push(row((p.tool||"Request")+" · awaiting approval\n"+(p.detail||""),true));
for(const x of s.sessions||[])rows.push(row((x.folder||x.sessionId)+" · "+x.source+" · "+x.event+"\n"+(x.task||""),false));
if(!rows.length)rows.push(row("No recent sessions",false));
show(rows);
}catch(e){out.textContent=(e&&e.message)||"App not reachable";}
}
load();setInterval(load,2000);
</script></body></html>
)HTML";

} // namespace

// The key is made once per server and never changes across restarts; until a provider is set, each
// state request is answered "{}" at once.
DashboardServer::DashboardServer(Scheduler& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_token(makeUuid())
    , m_stateProvider([](std::function<void(std::string)> respond) { respond("{}"); })
{
}

// Removes a redirect page whose timed removal has not yet run; a missing file is not an error
// here.
DashboardServer::~DashboardServer()
{
    if (!m_redirectFile.empty()) {
        std::error_code ignored;
        std::filesystem::remove(m_redirectFile, ignored);
    }
}

const std::string& DashboardServer::page()
{
    // Built on the first call and shared from then on.
    static const std::string page = [] {
        std::string text = kPage;
        const std::string bound = std::to_string(kShownCharacters);
        // The search resumes just past the inserted digits, so they are never scanned again. With
        // a bound of 300, each SHOWN becomes "300" and the next search starts three characters on.
        for (auto at = text.find("SHOWN"); at != std::string::npos; at = text.find("SHOWN", at + bound.size()))
            text.replace(at, 5, bound);
        return text;
    }();
    return page;
}

std::string DashboardServer::pageURL() const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + "/?t=" + m_token;
}

void DashboardServer::setStateProvider(StateProvider provider)
{
    m_stateProvider = std::move(provider);
}

void DashboardServer::start(std::uint16_t port)
{
    // Every start begins from off with no failure, so a port of 0 or a failed bind leaves the port
    // at 0.
    stop();
    if (port == 0)
        return;
    auto* listener = new QTcpServer(this);
    if (!listener->listen(QHostAddress(QHostAddress::LocalHost), port)) {
        logLine("Corvelle: dashboard failed to bind :" + std::to_string(port) + ": "
                + listener->errorString().toStdString());
        // Kept for `failure()`; an address in use gets its own shorter text.
        m_failure = listener->serverError() == QAbstractSocket::AddressInUseError
                        ? QStringLiteral("Port %1 is in use").arg(port)
                        : QStringLiteral("Port %1 could not be opened: %2").arg(port).arg(listener->errorString());
        // The listener was never stored, so `stop` and `accept` never see it.
        delete listener;
        return;
    }
    m_listener = listener;
    m_port = port;
    connect(listener, &QTcpServer::newConnection, this, &DashboardServer::accept);
    logLine("Corvelle: read-only dashboard on 127.0.0.1:" + std::to_string(port));
}

void DashboardServer::stop()
{
    m_failure.clear();
    if (m_listener) {
        m_listener->close();
        m_listener->deleteLater();
        m_listener = nullptr;
    }
    m_port = 0;
}

void DashboardServer::accept()
{
    // After `stop` the listener is null, so a connection signal that arrives late is dropped.
    if (!m_listener)
        return;
    while (QTcpSocket* socket = m_listener->nextPendingConnection()) {
        // Owned by the server, not the listener, so a restart does not cut a reply under way.
        socket->setParent(this);
        QPointer<QTcpSocket> guarded(socket);
        // Starts the head empty; this property holds the bytes between `readyRead` calls.
        socket->setProperty("buffer", QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, guarded] { receive(guarded); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Bytes that came before the connect would otherwise wait for another `readyRead`, which
        // may never come.
        if (socket->bytesAvailable() > 0)
            receive(guarded);
        // No connection lives longer than this, whatever it is doing.
        m_connectionLimits.after(kConnectionSeconds, [guarded] {
            if (guarded) {
                guarded->abort();
                guarded->deleteLater();
            }
        });
    }
}

void DashboardServer::receive(QPointer<QTcpSocket> socket)
{
    // Once a socket is answering, later bytes are left unread, so each connection gets one
    // response.
    if (!socket || socket->property("answering").toBool())
        return;
    QByteArray buffer = socket->property("buffer").toByteArray();
    // The read is capped so the buffer never passes `kRequestLimit`: with 8000 bytes held, at most
    // 192 more are read.
    const qint64 room = static_cast<qint64>(kRequestLimit) - buffer.size();
    if (room > 0)
        buffer += socket->read(room);
    socket->setProperty("buffer", buffer);
    // The blank line ends the head; any body is ignored, and the whole buffer goes to routing.
    if (buffer.contains("\r\n\r\n")) {
        socket->setProperty("answering", true);
        respond(socket, QString::fromUtf8(buffer).toStdString());
        return;
    }
    // The limit was reached with no blank line, so no complete head can ever arrive.
    if (buffer.size() >= static_cast<qsizetype>(kRequestLimit)) {
        // Too long a head: cut without a word.
        socket->abort();
        socket->deleteLater();
    }
}

void DashboardServer::respond(QPointer<QTcpSocket> socket, const std::string& request)
{
    // The route checks the request against this run's key and the port actually served.
    const auto route = DashboardAccess::route(request, m_token, m_port);
    // The socket may be gone by the time a delayed state answer comes; then nothing is written.
    // `disconnectFromHost` closes only after the written bytes are sent.
    auto send = [socket](const std::string& text) {
        if (!socket)
            return;
        socket->write(text.data(), static_cast<qint64>(text.size()));
        socket->disconnectFromHost();
    };
    switch (route.kind) {
    case DashboardAccess::Route::Kind::page:
        send(response(200, "text/html; charset=utf-8", page()));
        return;
    case DashboardAccess::Route::Kind::state:
        // The provider may answer later, from the GUI thread; the socket stays "answering"
        // meanwhile.
        m_stateProvider([send](std::string body) { send(response(200, "application/json", body)); });
        return;
    case DashboardAccess::Route::Kind::rejected:
        send(response(route.status, "application/json", kRejectionBody));
        return;
    }
}

bool DashboardServer::openPage(std::function<void(std::optional<QString> failure)> opened)
{
    // With the server off, nothing is written and no browser is opened.
    if (m_port == 0)
        return false;
    // Only one redirect page is kept; the earlier page's pending removal still runs, and a missing
    // file is not an error there.
    if (!m_redirectFile.empty()) {
        std::error_code ignored;
        std::filesystem::remove(m_redirectFile, ignored);
    }
    const std::string url = pageURL();
    const std::string html = "<!doctype html><html><head><meta charset=\"utf-8\">"
                             "<meta name=\"referrer\" content=\"no-referrer\">"
                             "<meta http-equiv=\"refresh\" content=\"0;url="
                             + url + "\"><title>Corvelle</title></head><body></body></html>\n";
    // A random name: nobody can guess it and place a file of their own there first.
    const auto file = CVPaths::run() / ("dashboard-" + makeUuid() + ".html");
    if (auto written = writeFileAtomic(file, html, 0600); !written) {
        logLine("Corvelle: could not write the dashboard page: " + written.error().message);
        return false;
    }
    m_redirectFile = file;
    // Gone with the server, which removes the page itself then.
    m_pageRemovals.after(kRedirectSeconds, [this, file] {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        if (m_redirectFile == file)
            m_redirectFile.clear();
    });
    // Opening the file rather than the URL keeps the key off any command line: it is only in the
    // file's contents.
    UrlOpener::shared().openReporting(QUrl::fromLocalFile(QString::fromStdString(file.string())), std::move(opened));
    return true;
}

} // namespace corvelle
