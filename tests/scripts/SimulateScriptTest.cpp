// scripts/simulate.sh raises a real approval card: its request goes through the built hook program
// to a running Corvelle, waits there, and the decision made on it comes back and is printed.
#include "scripts/ScriptTestSupport.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <string>

using corvelle::testing::runBash;

namespace
{

// Starts the built application headless in a private home, runs the script once per kind given,
// shows what `corvelle list` reports while each request waits, and decides it as the next
// argument says.
const char* const kSandboxRun = R"sh(
dir=$1 build=$2 source=$3; shift 3
export HOME=$dir/home XDG_CONFIG_HOME=$dir/config XDG_RUNTIME_DIR=$dir/runtime CORVELLE_SOCKET=$dir/c.sock
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"; chmod 700 "$XDG_RUNTIME_DIR"
client=$build/Corvelle.app/Contents/Helpers/corvelle
"$build/Corvelle.app/Contents/MacOS/Corvelle" >"$dir/app.log" 2>&1 &
app=$!
trap 'kill -TERM $app; wait $app' EXIT
for i in $(seq 600); do "$client" list >/dev/null 2>&1 && break; sleep 0.1; done
cd "$dir"
while [ $# -gt 0 ]; do
    kind=$1 decision=$2; shift 2
    CORVELLE_BUILD=$build "$source/scripts/simulate.sh" "$kind" >"$dir/$kind.out" 2>&1 &
    simulate=$!
    for i in $(seq 600); do "$client" list | grep -q '"pending":\[{' && break; sleep 0.1; done
    echo "listed: $("$client" list)"
    "$client" "$decision" --session simulate >/dev/null
    wait $simulate
    echo "printed: $(cat "$dir/$kind.out")"
done
)sh";

} // namespace

// Runs the sandbox script once with three kind/decision pairs; each round of its loop prints one
// "listed: …" line and then one "printed: …" section, in argument order.
TEST(SimulateScript, RaisesARealRequestAndPrintsItsDecision)
{
    corvelle::testing::ScopedTempDir dir("cv-simulate", "/tmp");
    // The first three arguments are dir, build and source, which the script consumes with `shift
    // 3`; the rest pair up as bash/approve, fetch/deny and edit/approve. The 240 s limit covers
    // the application's start plus up to 60 s of polling per waiting request.
    const auto outcome = runBash(kSandboxRun,
                                 {dir.path().string(),
                                  CORVELLE_BINARY_DIR,
                                  CORVELLE_SOURCE_DIR,
                                  "bash",
                                  "approve",
                                  "fetch",
                                  "deny",
                                  "edit",
                                  "approve"},
                                 240);
    ASSERT_TRUE(outcome.succeeded()) << outcome.output;

    struct Case
    {
        const char* kind;
        const char* tool;
        const char* detail;
        const char* behaviour;
    };
    // The order of these cases must match the argument pairs above: approve is expected to print
    // "allow" and deny to print "deny".
    const Case cases[] = {
        {"bash", R"("tool":"Bash")", "npm test", R"("behavior":"allow")"},
        // Control replies escape "/" as "\/".
        {"fetch", R"("tool":"WebFetch")", R"(https:\/\/example.com\/)", R"("behavior":"deny")"},
        {"edit", R"("tool":"Edit")", "README.md", R"("behavior":"allow")"},
    };
    // `at` moves the search start forward so that each case reads only its own round of the
    // output.
    std::size_t at = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // If "listed: " is missing, `listed` is npos and the search for "printed: " from npos also
        // gives npos, so the assertion below catches both cases.
        const std::size_t listed = outcome.output.find("listed: ", at);
        const std::size_t printed = outcome.output.find("printed: ", listed);
        ASSERT_NE(printed, std::string::npos) << outcome.output;
        const std::string list = outcome.output.substr(listed, printed - listed);
        const std::size_t next = outcome.output.find("listed: ", printed);
        // For the last round `next` is npos, and passing npos as the length takes everything to
        // the end of the output.
        const std::string result = outcome.output.substr(printed, next == std::string::npos ? next : next - printed);
        // Searching the next round from `printed` skips this round's "listed: " line.
        at = printed;
        EXPECT_NE(list.find(c.tool), std::string::npos) << list;
        EXPECT_NE(list.find(c.detail), std::string::npos) << list;
        EXPECT_NE(list.find(R"("session":"simulate-)"), std::string::npos) << list;
        EXPECT_NE(result.find("Decision: "), std::string::npos) << result;
        EXPECT_NE(result.find(c.behaviour), std::string::npos) << result;
    }
}

TEST(SimulateScript, SaysSoWhenNoCorvelleListens)
{
    corvelle::testing::ScopedTempDir dir("cv-simulate", "/tmp");
    // No kind argument is passed, and the socket path names a file that nothing listens on; the
    // script is still expected to exit with success and explain that no decision came.
    const auto outcome = runBash("cd \"$1\" && HOME=\"$1\" CORVELLE_SOCKET=\"$1/none.sock\" CORVELLE_BUILD=\"$2\" "
                                 "\"$3/scripts/simulate.sh\"",
                                 {dir.path().string(), CORVELLE_BINARY_DIR, CORVELLE_SOURCE_DIR});
    ASSERT_TRUE(outcome.succeeded()) << outcome.output;
    EXPECT_NE(outcome.output.find("No decision: Corvelle is not running"), std::string::npos) << outcome.output;

    // An unknown kind must make the script exit with a failure status and print its usage text.
    const auto unknown = runBash("\"$1/scripts/simulate.sh\" nonsense", {CORVELLE_SOURCE_DIR});
    EXPECT_TRUE(unknown.finished);
    EXPECT_FALSE(unknown.succeeded());
    EXPECT_NE(unknown.output.find("usage:"), std::string::npos) << unknown.output;
}
