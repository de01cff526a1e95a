#include "core/policy/Policies.h"

#include "core/base/ConfigCache.h"
#include "core/base/Home.h"
#include "core/base/Json.h"
#include "core/base/Log.h"
#include "core/base/Text.h"
#include "core/protocol/CVPaths.h"

#include <memory>
#include <mutex>

namespace corvelle::Policies
{
namespace fs = std::filesystem;

namespace
{

// One cache per location. The location follows HOME, so a new one replaces the old when HOME
// points elsewhere (tests do that; the application never does).
using Cache = ConfigCache<std::vector<Policy>>;

// Why one item is no policy, naming the first key at fault; none when it reads.
std::optional<std::string> itemProblem(const Json& item)
{
    if (!item.is_object())
        return "is not an object";
    for (const char* key : {"prefix", "safeList", "bypass", "alwaysAllow"}) {
        const auto found = item.find(key);
        const bool text = std::string_view(key) == "prefix";
        if (found == item.end() || found->is_null())
            return std::string("lacks \"") + key + "\"";
        if (text ? !found->is_string() : !found->is_boolean())
            return std::string("has \"") + key + "\" that is not " + (text ? "a text" : "true or false");
    }
    return std::nullopt;
}

Result<std::vector<Policy>> parsePolicies(std::string_view bytes)
{
    auto json = parseJsonExplained(bytes);
    if (!json)
        return json.error();
    if (!json.value().is_array())
        return Error{0, "it is not a list (a JSON array) of policies"};
    std::size_t number = 0;
    for (const auto& item : json.value()) {
        ++number;
        if (auto problem = itemProblem(item))
            return Error{0, "policy " + std::to_string(number) + " " + *problem};
    }
    std::vector<Policy> policies;
    if (!readJson(json.value(), policies))
        return Error{0, "it is not a list of policies"};
    return policies;
}

std::shared_ptr<Cache> cache()
{
    static std::mutex mutex;
    static std::shared_ptr<Cache> current;
    std::lock_guard lock(mutex);
    const fs::path path = url();
    if (!current || current->path() != path) {
        // The file decides what runs without asking: one that another account could have
        // written (or that leads to such a file) counts as broken, and every folder is strict.
        current = std::make_shared<Cache>(
            path,
            std::vector<Policy>{},
            parsePolicies,
            [](const std::string& problem) {
                logLine("policies.json not used, every folder is strict until it reads: " + problem);
            },
            Cache::Look{},
            RegularFile::Writers::user);
    }
    return current;
}

std::string replaceAll(const std::string& text, const std::string& what, const std::string& with)
{
    std::string out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(what, start)) != std::string::npos; start = at + what.size()) {
        out.append(text, start, at - start);
        out += with;
    }
    out.append(text, start);
    return out;
}

} // namespace

fs::path url()
{
    return CVPaths::data() / "policies.json";
}

Policy defaultPolicy()
{
    return Policy{"", true, true, true};
}

Policy strictPolicy()
{
    return Policy{"", false, false, false};
}

Stored read()
{
    auto loaded = cache()->read();
    return Stored{std::move(loaded.value), loaded.found, std::move(loaded.problem)};
}

std::vector<Policy> load()
{
    return cache()->get();
}

Policy policyFor(const std::optional<std::string>& cwd, const Stored& stored)
{
    return stored.problem ? strictPolicy() : policyFor(cwd, stored.policies);
}

Policy policyFor(const std::optional<std::string>& cwd, const std::vector<Policy>& policies)
{
    if (!cwd)
        return defaultPolicy();
    std::string home = homeFolder().string();
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();

    const Policy* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& policy : policies) {
        // A plain text prefix, deliberately blind to path components: users write prefixes
        // such as "~/work/client-" to cover a family of folders.
        const std::string expanded = replaceAll(policy.prefix, "~", home);
        if (!cwd->starts_with(expanded))
            continue;
        // Length in user-perceived characters of the prefix as written, so "~/w" counts three.
        const std::size_t length = graphemeCount(policy.prefix);
        if (!best || length > bestLength) {
            best = &policy;
            bestLength = length;
        }
    }
    return best ? *best : defaultPolicy();
}

} // namespace corvelle::Policies
