#include "core/remote/DashboardAccess.h"

#include "core/base/Text.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvelle::DashboardAccess
{

namespace
{

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// RFC 3986 pchar without the percent escapes, which are checked separately.
bool isPathCharacter(char c)
{
    static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@";
    return isAlpha(c) || isDigit(c) || kAllowed.find(c) != std::string_view::npos;
}

// Whether `text` is made only of pchar, percent escapes and `extra` characters.
bool isWellFormed(std::string_view text, std::string_view extra)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || hexDigitValue(text[i + 1]) < 0 || hexDigitValue(text[i + 2]) < 0)
                return false;
            i += 2;
        } else if (!isPathCharacter(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

// Only called on text that passed isWellFormed, so every "%" starts a valid escape.
std::string percentDecoded(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            decoded.push_back(static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2])));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

// A request target read as a relative URL reference: a path and an optional query.
struct Target
{
    std::string path;
    std::optional<std::string_view> query;
};

// Absent for anything that is not a relative reference without authority: a scheme, a host
// ("//…"), or a character or escape the URL syntax does not allow.
std::optional<Target> parseRelativeReference(std::string_view text)
{
    std::string_view rest = text;
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        if (!isWellFormed(rest.substr(hash + 1), "/?"))
            return std::nullopt;
        rest = rest.substr(0, hash);
    }
    Target target;
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        target.query = rest.substr(question + 1);
        if (!isWellFormed(*target.query, "/?"))
            return std::nullopt;
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//"))
        return std::nullopt;
    // A colon in the first segment is either a scheme ("http:") or not allowed there at all.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos)
        return std::nullopt;
    if (!isWellFormed(rest, "/"))
        return std::nullopt;
    target.path = percentDecoded(rest);
    return target;
}

// Compares without an early exit, so the time taken does not tell how much of the key matched.
bool equalInConstantTime(std::string_view given, std::string_view expected)
{
    unsigned difference = given.size() == expected.size() ? 0U : 1U;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto a = static_cast<unsigned char>(i < given.size() ? given[i] : 0);
        difference |= static_cast<unsigned>(a ^ static_cast<unsigned char>(expected[i]));
    }
    return difference == 0;
}

bool carriesKey(const std::optional<std::string_view>& query, std::string_view token)
{
    if (!query)
        return false;
    int seen = 0;
    bool matched = false;
    for (auto item : splitText(*query, "&", false)) {
        const auto equals = item.find('=');
        if (percentDecoded(item.substr(0, equals)) != "t")
            continue;
        ++seen;
        matched =
            equals != std::string_view::npos && equalInConstantTime(percentDecoded(item.substr(equals + 1)), token);
    }
    return seen == 1 && matched;
}

} // namespace

Route route(std::string_view request, std::string_view token, std::uint16_t port)
{
    const auto lines = splitText(request, "\r\n", false);
    const auto requestLine = splitText(lines.front(), " ", true);
    if (requestLine.size() != 3)
        return Route::rejected(400);
    const std::string_view method = requestLine[0];
    const std::string_view target = requestLine[1];
    const std::string_view version = requestLine[2];
    if (!version.starts_with("HTTP/1."))
        return Route::rejected(400);
    if (method != "GET")
        return Route::rejected(405);

    std::optional<std::string> host;
    std::optional<std::string> origin;
    std::set<std::string> names;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty())
            continue;
        const auto colon = lines[i].find(':');
        if (colon == std::string_view::npos)
            return Route::rejected(400);
        std::string name = lowerAscii(lines[i].substr(0, colon));
        const std::string value(trimSpacesAndTabs(lines[i].substr(colon + 1)));
        if (name == "host")
            host = value;
        else if (name == "origin")
            origin = value;
        if (!names.insert(std::move(name)).second)
            return Route::rejected(400);
    }

    const std::string portText = std::to_string(port);
    const std::string allowedHosts[] = {"127.0.0.1:" + portText, "localhost:" + portText};
    const auto isAllowed = [&](const std::string& value) {
        return std::find(std::begin(allowedHosts), std::end(allowedHosts), value) != std::end(allowedHosts);
    };
    if (!host || !isAllowed(*host))
        return Route::rejected(403);
    if (origin && !(origin->starts_with("http://") && isAllowed(origin->substr(7))))
        return Route::rejected(403);

    const auto parsed = parseRelativeReference(target);
    if (!parsed)
        return Route::rejected(403);
    if (token.empty())
        return Route::rejected(403);
    if (!carriesKey(parsed->query, token))
        return Route::rejected(403);

    if (parsed->path == "/")
        return Route::page();
    if (parsed->path == "/state.json")
        return Route::state();
    return Route::rejected(404);
}

} // namespace corvelle::DashboardAccess
