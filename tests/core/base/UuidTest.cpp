#include "core/base/Uuid.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <spawn.h>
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

// Forks only in a copy of this program started for it, in which no other thread runs: in the
// test program, a thread an earlier test left could hold a lock at the fork, which the child
// would then wait for for ever.
TEST(Uuid, DISABLED_AForkedChildNeverMakesTheIdsOfItsParentAlone)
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

TEST(Uuid, AForkedChildNeverMakesTheIdsOfItsParent)
{
    std::string filter = "--gtest_filter=Uuid.DISABLED_AForkedChildNeverMakesTheIdsOfItsParentAlone";
    std::string disabled = "--gtest_also_run_disabled_tests";
    std::string program = "/proc/self/exe";
    char* arguments[] = {program.data(), disabled.data(), filter.data(), nullptr};
    int output[2];
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    std::string printed;
    char buffer[4096];
    for (ssize_t n; spawned == 0 && (n = ::read(output[0], buffer, sizeof buffer)) > 0;)
        printed.append(buffer, std::size_t(n));
    ::close(output[0]);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
    EXPECT_NE(printed.find("[  PASSED  ] 1 test."), std::string::npos) << printed;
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
