#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// The plug-in runs inside OpenCode (Bun); Node runs the same module for the test, against a
// fake hook program and a fake OpenCode server (see opencode-plugin-check.mjs).
TEST(OpenCodePlugin, ForwardsEventsAndAnswersPermissionPromptsOnlyWithADecision)
{
    if (::access("/usr/bin/node", X_OK) != 0)
        GTEST_FAIL() << "node is not installed (scripts/install-deps.sh --tests installs it)";
    const std::string source = CORVELLE_SOURCE_DIR;
    const std::string line = "/usr/bin/node '" + source + "/tests/core/agents/opencode-plugin-check.mjs' '" + source
                             + "/src/resources/corvelle-opencode.js'";
    const int status = std::system(line.c_str());
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
