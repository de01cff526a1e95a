/*
 * Tests DashboardAccess::route, which takes a raw HTTP request head, the access key and the
 * listening port. It decides whether to serve the page, serve the state, or reject the request
 * with a status. Cases cover the host and origin checks, the path, method and version, parsing of
 * the request line and headers, the form of the request target, and the key in the "t" query item.
 * Several cases fix which check wins when more than one fails: version before method, header
 * errors before the host check, and the key before the path.
 */
#include "core/remote/DashboardAccess.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

using namespace corvelle;
using DashboardAccess::Route;

namespace corvelle::DashboardAccess
{
// Lets gtest print a Route in failure messages; a rejection shows its status.
void PrintTo(const Route& route, std::ostream* out)
{
    switch (route.kind) {
    case Route::Kind::rejected:
        *out << "rejected(" << route.status << ")";
        break;
    case Route::Kind::page:
        *out << "page";
        break;
    case Route::Kind::state:
        *out << "state";
        break;
    }
}
} // namespace corvelle::DashboardAccess

namespace
{

constexpr std::uint16_t kPort = 8123;
const std::string kKey = "Zq9-xK2";

// A request head: the request line, the header lines, and the empty line that ends the head.
std::string head(const std::string& requestLine, const std::vector<std::string>& headers)
{
    // Each line ends in CRLF, and one more CRLF ends the head; a head built with bare line feeds
    // is rejected.
    std::string text = requestLine + "\r\n";
    for (const auto& header : headers)
        text += header + "\r\n";
    return text + "\r\n";
}

const std::string kHost = "Host: 127.0.0.1:8123";

} // namespace

TEST(DashboardAccess, RoutesRequestHeads)
{
    struct Case
    {
        const char* name;
        std::string request;
        Route expected;
    };
    const Case cases[] = {
        // Host forms
        {"loopback host", head("GET /?t=Zq9-xK2 HTTP/1.1", {kHost}), Route::page()},
        {"localhost", head("GET /?t=Zq9-xK2 HTTP/1.1", {"Host: localhost:8123"}), Route::page()},
        {"host without port", head("GET /?t=Zq9-xK2 HTTP/1.1", {"Host: 127.0.0.1"}), Route::rejected(403)},
        {"IPv6 loopback", head("GET /?t=Zq9-xK2 HTTP/1.1", {"Host: [::1]:8123"}), Route::rejected(403)},
        {"other port", head("GET /?t=Zq9-xK2 HTTP/1.1", {"Host: 127.0.0.1:8124"}), Route::rejected(403)},
        {"host is case-sensitive", head("GET /?t=Zq9-xK2 HTTP/1.1", {"Host: LOCALHOST:8123"}), Route::rejected(403)},
        {"other host name", head("GET /?t=Zq9-xK2 HTTP/1.1", {"Host: evil.example:8123"}), Route::rejected(403)},
        {"no host", head("GET /?t=Zq9-xK2 HTTP/1.1", {}), Route::rejected(403)},
        {"header name any case, value trimmed",
         head("GET /?t=Zq9-xK2 HTTP/1.1", {"hOsT:\t 127.0.0.1:8123 \t"}),
         Route::page()},
        {"space before the colon is not the host header",
         head("GET /?t=Zq9-xK2 HTTP/1.1", {"Host : 127.0.0.1:8123"}),
         Route::rejected(403)},
        // Paths, methods, versions
        {"state over HTTP/1.0", head("GET /state.json?t=Zq9-xK2 HTTP/1.0", {kHost}), Route::state()},
        {"other path", head("GET /index.html?t=Zq9-xK2 HTTP/1.1", {kHost}), Route::rejected(404)},
        {"empty path", head("GET ?t=Zq9-xK2 HTTP/1.1", {kHost}), Route::rejected(404)},
        {"POST", head("POST /?t=Zq9-xK2 HTTP/1.1", {kHost}), Route::rejected(405)},
        {"method is case-sensitive", head("get /?t=Zq9-xK2 HTTP/1.1", {kHost}), Route::rejected(405)},
        {"HTTP/2", head("GET /?t=Zq9-xK2 HTTP/2", {kHost}), Route::rejected(400)},
        {"HTTP/1.1 checked before method", head("POST /?t=Zq9-xK2 HTTP/2", {kHost}), Route::rejected(400)},
        // Malformed request lines
        {"two spaces after method", head("GET  /?t=Zq9-xK2 HTTP/1.1", {kHost}), Route::page()},
        {"four pieces", head("GET /?t=Zq9-xK2 HTTP/1.1 x", {kHost}), Route::rejected(400)},
        {"no version", head("GET /?t=Zq9-xK2", {kHost}), Route::rejected(400)},
        {"empty request", "", Route::rejected(400)},
        {"bare line feeds do not end the request line",
         "GET /?t=Zq9-xK2 HTTP/1.1\nHost: 127.0.0.1:8123\n\n",
         Route::rejected(400)},
        // Header lines
        {"Host and host", head("GET /?t=Zq9-xK2 HTTP/1.1", {kHost, "host: 127.0.0.1:8123"}), Route::rejected(400)},
        {"any header twice", head("GET /?t=Zq9-xK2 HTTP/1.1", {kHost, "Accept: a", "ACCEPT: b"}), Route::rejected(400)},
        {"line without colon", head("GET /?t=Zq9-xK2 HTTP/1.1", {kHost, "Garbage"}), Route::rejected(400)},
        {"header error before host check",
         head("GET /?t=Zq9-xK2 HTTP/1.1", {"Host: evil", "Garbage"}),
         Route::rejected(400)},
        // Origin rules
        {"origin localhost", head("GET /?t=Zq9-xK2 HTTP/1.1", {kHost, "Origin: http://localhost:8123"}), Route::page()},
        {"origin loopback", head("GET /?t=Zq9-xK2 HTTP/1.1", {kHost, "Origin: http://127.0.0.1:8123"}), Route::page()},
        {"origin null", head("GET /?t=Zq9-xK2 HTTP/1.1", {kHost, "Origin: null"}), Route::rejected(403)},
        {"origin https",
         head("GET /?t=Zq9-xK2 HTTP/1.1", {kHost, "Origin: https://localhost:8123"}),
         Route::rejected(403)},
        {"origin other site",
         head("GET /?t=Zq9-xK2 HTTP/1.1", {kHost, "Origin: http://evil.example"}),
         Route::rejected(403)},
        {"origin without scheme",
         head("GET /?t=Zq9-xK2 HTTP/1.1", {kHost, "Origin: localhost:8123"}),
         Route::rejected(403)},
        // Targets
        {"absolute target naming us",
         head("GET http://127.0.0.1:8123/?t=Zq9-xK2 HTTP/1.1", {kHost}),
         Route::rejected(403)},
        {"network-path target", head("GET //127.0.0.1:8123/?t=Zq9-xK2 HTTP/1.1", {kHost}), Route::rejected(403)},
        {"bad escape", head("GET /%zz?t=Zq9-xK2 HTTP/1.1", {kHost}), Route::rejected(403)},
        {"cut escape", head("GET /?t=Zq9-xK2% HTTP/1.1", {kHost}), Route::rejected(403)},
        {"character the URL syntax forbids", head("GET /<x>?t=Zq9-xK2 HTTP/1.1", {kHost}), Route::rejected(403)},
        // The key
        {"key escaped", head("GET /?t=%5Aq9-xK2 HTTP/1.1", {kHost}), Route::page()},
        {"key among other items", head("GET /?a=1&t=Zq9-xK2&b HTTP/1.1", {kHost}), Route::page()},
        {"key twice", head("GET /?t=Zq9-xK2&t=Zq9-xK2 HTTP/1.1", {kHost}), Route::rejected(403)},
        {"empty value", head("GET /?t= HTTP/1.1", {kHost}), Route::rejected(403)},
        {"no value", head("GET /?t HTTP/1.1", {kHost}), Route::rejected(403)},
        {"no query", head("GET / HTTP/1.1", {kHost}), Route::rejected(403)},
        {"wrong key", head("GET /?t=Zq9-xK3 HTTP/1.1", {kHost}), Route::rejected(403)},
        {"prefix of the key", head("GET /?t=Zq9 HTTP/1.1", {kHost}), Route::rejected(403)},
        {"key and more", head("GET /?t=Zq9-xK22 HTTP/1.1", {kHost}), Route::rejected(403)},
        {"key under another name", head("GET /?T=Zq9-xK2 HTTP/1.1", {kHost}), Route::rejected(403)},
        {"key checked before path", head("GET /nothing HTTP/1.1", {kHost}), Route::rejected(403)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case uses the same key and port, so each difference comes from the request head
        // alone.
        EXPECT_EQ(DashboardAccess::route(c.request, kKey, kPort), c.expected);
    }
}

TEST(DashboardAccess, EmptyKeyRejectsEveryRequest)
{
    // An empty key rejects even a request whose t value is also empty, so an unset key never
    // matches.
    for (const char* target : {"/?t=", "/", "/state.json?t="}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(DashboardAccess::route(head(std::string("GET ") + target + " HTTP/1.1", {kHost}), "", kPort),
                  Route::rejected(403));
    }
}
