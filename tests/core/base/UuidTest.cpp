#include "core/base/Uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace corvelle;

namespace
{

// The id a forked child makes first, read back through a pipe.
std::string firstIdOfAChild()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        const std::string id = makeUuid();
        [[maybe_unused]] const auto written = ::write(fds[1], id.data(), id.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string id(36, '\0');
    std::size_t got = 0;
    while (got < id.size()) {
        const ssize_t n = ::read(fds[0], id.data() + got, id.size() - got);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    id.resize(got);
    return id;
}

} // namespace

TEST(Uuid, IdsAreRandomVersionFourAndNeverRepeat)
{
    // Many more ids than one read of the random source serves.
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = makeUuid();
        ASSERT_TRUE(isUuid(id)) << id;
        EXPECT_EQ(id[14], '4') << id;
        EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;
        EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos) << "upper case: " << id;
        EXPECT_TRUE(seen.insert(id).second) << "repeated " << id;
    }
}

TEST(Uuid, AForkedChildNeverMakesTheIdsOfItsParent)
{
    // Part of the parent's random bytes are still unused when it forks.
    makeUuid();
    for (int round = 0; round < 3; ++round) {
        const std::string child = firstIdOfAChild();
        ASSERT_TRUE(isUuid(child)) << child;
        std::set<std::string> parent;
        for (int i = 0; i < 40; ++i)
            parent.insert(makeUuid());
        EXPECT_EQ(parent.count(child), 0u) << child;
    }
}

TEST(Uuid, IsUuidTakesEitherCaseAndNothingElse)
{
    struct Case
    {
        const char* text;
        bool uuid;
    };
    const Case cases[] = {
        {"0F8FAD5B-D9CB-469F-A165-70867728950E", true},
        {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
        {"0F8FAD5BD9CB469FA16570867728950E", false},
        {"0F8FAD5B-D9CB-469F-A165-70867728950", false},
        {"0F8FAD5B-D9CB-469F-A165-70867728950G", false},
        {"0F8FAD5B_D9CB-469F-A165-70867728950E", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isUuid(c.text), c.uuid);
    }
}
