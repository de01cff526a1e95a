#pragma once

#include <cstdint>
#include <string_view>

/// The access rule of the read-only local web dashboard: which request heads get the page, the
/// state JSON, or a rejection.
namespace corvelle::DashboardAccess
{

/// What to answer to one request.
struct Route
{
    enum class Kind
    {
        rejected,
        page,
        state,
    };

    Kind kind = Kind::rejected;
    /// The HTTP status of a rejection (400, 403, 404 or 405); 0 otherwise.
    int status = 0;

    static Route rejected(int status)
    {
        return Route{Kind::rejected, status};
    }
    static Route page()
    {
        return Route{Kind::page, 0};
    }
    static Route state()
    {
        return Route{Kind::state, 0};
    }

    bool operator==(const Route&) const = default;
};

/// Routes the request head `request` for a server listening on `port` whose per-launch key is
/// `token`. Only GET requests for the loopback address or localhost with this port, from no
/// other origin, with a relative target carrying the key once as "t", reach "/" (the page) or
/// "/state.json". The key is compared in constant time.
Route route(std::string_view request, std::string_view token, std::uint16_t port);

} // namespace corvelle::DashboardAccess
