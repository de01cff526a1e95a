/*
 * Tests RemoteTunnel's plain helpers: the relaunch delay after a tunnel exits, finding the remote
 * home folder in shell output, and the text for a failed step.
 */
#include "core/remote/RemoteTunnel.h"

#include <gtest/gtest.h>

using namespace corvelle;

TEST(RemoteTunnel, RelaunchDelaysDoubleUpToAMinuteAndStartOverAfterAStableLink)
{
    struct Case
    {
        const char* name;
        std::optional<double> backoff;
        double uptime;
        RemoteTunnel::Relaunch expected;
    };
    // Each expected value is {delay now, next backoff, reset}. The next backoff doubles up to 60.
    // An uptime of 20 seconds or more starts over at 5 and 10.
    const Case cases[] = {
        {"first failure", std::nullopt, 1, {5, 10, false}},
        {"second", 10, 1, {10, 20, false}},
        {"fourth", 40, 1, {40, 60, false}},
        {"capped", 60, 1, {60, 60, false}},
        {"stable link, long backoff", 60, 25, {5, 10, true}},
        {"just under stable", 40, 19.9, {40, 60, false}},
        {"exactly stable", 40, 20, {5, 10, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RemoteTunnel::relaunchAfter(c.backoff, c.uptime), c.expected);
    }
}

TEST(RemoteTunnel, TheRemoteHomeIsTheLastLineBeginningWithASlash)
{
    EXPECT_EQ(RemoteTunnel::remoteHomeIn("Welcome to box\n/home/u\n"), "/home/u");
    // The last line that starts with "/" wins, so an earlier banner line that starts with a slash
    // is passed over, and spaces inside the path are kept.
    EXPECT_EQ(RemoteTunnel::remoteHomeIn("/etc/motd says hi\n\n/home/jo doe"), "/home/jo doe");
    EXPECT_EQ(RemoteTunnel::remoteHomeIn("no home here / at all\n"), std::nullopt);
    EXPECT_EQ(RemoteTunnel::remoteHomeIn(""), std::nullopt);
}

TEST(RemoteTunnel, AFailedStepNamesItsProgramAndTheStartOfItsOutput)
{
    EXPECT_EQ(RemoteTunnel::stepFailure("/usr/bin/scp", "denied"), "step failed: scp \u2014 denied");
    const std::string accents(300, 'x');
    // Only the program's base name is kept, and output is cut to 200 characters counted as
    // characters, not bytes: the two-byte é plus 199 x's.
    EXPECT_EQ(RemoteTunnel::stepFailure("/usr/bin/ssh", "\u00e9" + accents),
              "step failed: ssh \u2014 \u00e9" + accents.substr(0, 199));
}
