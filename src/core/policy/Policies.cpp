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
std::shared_ptr<ConfigCache<std::vector<Policy>>> cache()
{
    static std::mutex mutex;
    static std::shared_ptr<ConfigCache<std::vector<Policy>>> current;
    std::lock_guard lock(mutex);
    const fs::path path = url();
    if (!current || current->path() != path) {
        current = std::make_shared<ConfigCache<std::vector<Policy>>>(
            path, std::vector<Policy>{}, parseJsonAs<std::vector<Policy>>, [] { logLine("policies.json unreadable"); });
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

std::vector<Policy> load()
{
    return cache()->get();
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
