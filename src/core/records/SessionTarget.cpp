#include "core/records/SessionTarget.h"

#include "core/records/SessionKey.h"

#include <algorithm>

namespace corvelle::SessionTarget
{
namespace
{

// The first candidate of each session that `fits`, in candidate order.
template <typename Fits> std::vector<std::size_t> sessionsThatFit(const std::vector<Candidate>& candidates, Fits fits)
{
    std::vector<std::size_t> firsts;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!fits(candidates[i]))
            continue;
        const bool known = std::any_of(firsts.begin(), firsts.end(), [&](std::size_t first) {
            return candidates[first].key == candidates[i].key;
        });
        if (!known)
            firsts.push_back(i);
    }
    return firsts;
}

Choice fromFits(const std::vector<Candidate>& candidates, const std::vector<std::size_t>& firsts)
{
    Choice choice;
    if (firsts.size() == 1) {
        choice.index = firsts.front();
    } else {
        for (const std::size_t first : firsts)
            choice.ambiguous.emplace_back(candidates[first].key);
    }
    return choice;
}

} // namespace

Choice choose(const std::vector<Candidate>& candidates, std::string_view target)
{
    // A whole id names its session even when it also starts another one's id ("abc" beside
    // "abc-2"); otherwise that session could never be named at all.
    const auto whole =
        sessionsThatFit(candidates, [&](const Candidate& c) { return SessionKey::agentId(c.key) == target; });
    if (!whole.empty())
        return fromFits(candidates, whole);
    return fromFits(candidates, sessionsThatFit(candidates, [&](const Candidate& c) {
                        return SessionKey::agentId(c.key).substr(0, target.size()) == target
                               || (c.folder && *c.folder == target);
                    }));
}

} // namespace corvelle::SessionTarget
