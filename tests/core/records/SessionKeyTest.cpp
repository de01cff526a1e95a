/*
 * Checks how a host and a session id form one key: a local id keys itself, and a remote one is
 * joined to its host with 0x1f separators. A local id holding those separators has them replaced
 * by '?', so it can never pass for a remote key. Each case also checks that rekeying the resulting
 * key returns nothing, and that isRemote and agentId read the key back.
 */
#include "core/records/SessionKey.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvelle
{
namespace
{

TEST(SessionKey, HostAndIdTogetherNameASessionAndKeyingTwiceChangesNothing)
{
    struct Case
    {
        const char* name;
        std::optional<std::string> host;
        std::string id;
        std::optional<std::string> key;
        std::string agentId;
    };
    const std::vector<Case> cases{
        {"a local id is its own key", std::nullopt, "abc", std::nullopt, "abc"},
        {"a remote id is keyed by its host",
         "build@far",
         "abc",
         std::string("remote\x1f"
                     "build@far\x1f"
                     "abc"),
         "abc"},
        {"a remote id that copies another host's key stays under its own host",
         "far",
         "remote\x1fnear\x1fs1",
         std::string("remote\x1f"
                     "far\x1f"
                     "remote\x1fnear\x1fs1"),
         "remote\x1fnear\x1fs1"},
        {"a local id never looks like a remote key",
         std::nullopt,
         "remote\x1f"
         "far\x1f"
         "s1",
         std::string("remote?far?s1"),
         "remote?far?s1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SessionKey::rekey(c.host, c.id), c.key);
        // A local case with no key uses its id as the key.
        const std::string key = c.key.value_or(c.id);
        EXPECT_EQ(SessionKey::rekey(c.host, key), std::nullopt);
        EXPECT_EQ(SessionKey::isRemote(key), c.host.has_value());
        EXPECT_EQ(SessionKey::agentId(key), c.agentId);
    }
}

} // namespace
} // namespace corvelle
