/*
 * Checks how a typed target picks one session from a list of candidates, each a session key with
 * an optional folder. choose returns the index of one candidate or, when several sessions fit,
 * their keys in list order. Candidates that share a key count as one session, and the first of
 * them is chosen. A whole id wins over longer ids it starts, but a folder match and a prefix match
 * are both kept. An empty target fits every session, and a remote key is matched through its agent
 * id.
 */
#include "core/records/SessionTarget.h"

#include "core/records/SessionKey.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvelle
{
namespace
{

// Builds a remote key; the dereference relies on rekey giving a value whenever a host is passed.
std::string remote(const std::string& host, const std::string& id)
{
    return *SessionKey::rekey(host, id);
}

TEST(SessionTarget, NamesOneSessionOrRefusesAndListsThoseThatFit)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::optional<std::string>>> candidates; // key, folder
        std::string target;
        std::optional<std::size_t> index;
        std::vector<std::string> ambiguous;
    };
    const std::vector<Case> cases{
        {"a prefix one session's id starts with", {{"xyz-1", {}}, {"abc-2", {}}}, "abc", 1, {}},
        {"a prefix two sessions' ids start with",
         {{"abc-1", {}}, {"xyz-1", {}}, {"abc-2", {}}},
         "abc",
         {},
         {"abc-1", "abc-2"}},
        {"several requests of one session are one session", {{"abc-1", {}}, {"abc-1", {}}}, "abc", 0, {}},
        {"the first candidate of the named session", {{"xyz-1", {}}, {"abc-1", {}}, {"abc-1", {}}}, "ab", 1, {}},
        {"a whole id wins over a longer id it starts", {{"abc-2", {}}, {"abc", {}}}, "abc", 1, {}},
        {"nothing fits", {{"abc-1", {}}}, "zzz", {}, {}},
        {"an empty target fits every session", {{"abc-1", {}}, {"xyz-1", {}}}, "", {}, {"abc-1", "xyz-1"}},
        {"an empty target with one session", {{"abc-1", {}}}, "", 0, {}},
        {"a folder names its session", {{"abc-1", "/w/a"}, {"abc-2", "/w/b"}}, "/w/b", 1, {}},
        {"a folder two sessions work in", {{"abc-1", "/w/a"}, {"xyz-2", "/w/a"}}, "/w/a", {}, {"abc-1", "xyz-2"}},
        {"a folder and another session's prefix", {{"abc-1", "/w/a"}, {"/w/a-x", {}}}, "/w/a", {}, {"abc-1", "/w/a-x"}},
        {"a remote session is matched by its agent id", {{"xyz-1", {}}, {remote("far", "abc-1"), {}}}, "abc", 1, {}},
        {"one id on two machines is two sessions",
         {{"abc-1", {}}, {remote("far", "abc-1"), {}}},
         "abc-1",
         {},
         {"abc-1", remote("far", "abc-1")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SessionTarget::Candidate> candidates;
        // Folders are passed as views into the case's own strings, which outlive the choose call.
        for (const auto& [key, folder] : c.candidates)
            candidates.push_back({key, folder ? std::optional<std::string_view>(*folder) : std::nullopt});
        const auto choice = SessionTarget::choose(candidates, c.target);
        EXPECT_EQ(choice.index, c.index);
        EXPECT_EQ(choice.ambiguous, c.ambiguous);
    }
}

} // namespace
} // namespace corvelle
