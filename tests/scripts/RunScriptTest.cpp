// scripts/run.sh configures the build folder only when it has never been configured, and builds
// (with the compile jobs CORVELLE_JOBS names, else one per core) and starts the application every
// time.
#include "scripts/ScriptTestSupport.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using corvelle::testing::runBash;

namespace
{

void writeExecutable(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms::owner_all);
}

} // namespace

TEST(RunScript, ConfiguresOnlyAFolderWithoutBuildNinja)
{
    // A copy of the script in a tree of its own, with cmake and the dependency check recorded and
    // the application standing in for itself, so every call the script makes is seen.
    corvelle::testing::ScopedTempDir tree("cv-runsh");
    const fs::path root = tree.path();
    fs::create_directories(root / "scripts");
    fs::copy_file(fs::path(CORVELLE_SOURCE_DIR) / "scripts/run.sh", root / "scripts/run.sh");
    writeExecutable(root / "scripts/install-deps.sh", "#!/bin/sh\necho deps >>\"$CALLS\"\n");
    writeExecutable(root / "fake/cmake",
                    "#!/bin/sh\necho \"cmake $*\" >>\"$CALLS\"\n"
                    "if [ \"$1\" = -S ]; then mkdir -p build && : >build/build.ninja; fi\n");
    writeExecutable(root / "build/Corvelle.app/Contents/MacOS/Corvelle", "#!/bin/sh\necho \"app $*\" >>\"$CALLS\"\n");

    // The job count is left to the script (one per core, as `nproc` counts them) unless
    // CORVELLE_JOBS names one.
    const std::string script = "cd \"$1\" && export CALLS=\"$1/calls\" PATH=\"$1/fake:$PATH\" && : >calls\n"
                               "unset CORVELLE_JOBS; if [ -n \"$2\" ]; then export CORVELLE_JOBS=\"$2\"; fi\n"
                               "./scripts/run.sh --flag && cat calls";
    const std::string configure = "cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVELLE_TESTS=OFF\n";
    const auto cores = runBash("nproc", {});
    ASSERT_TRUE(cores.succeeded()) << cores.output;
    const std::string perCore = cores.output.substr(0, cores.output.find('\n'));
    const auto buildAndStart = [](const std::string& jobs) {
        return "cmake --build build -j " + jobs + "\napp --flag\n";
    };

    auto first = runBash(script, {root.string(), ""});
    ASSERT_TRUE(first.succeeded()) << first.output;
    EXPECT_EQ(first.output, "deps\n" + configure + buildAndStart(perCore));

    // Configured once: ninja re-runs CMake by itself when the configuration's inputs change. The
    // limit the test command takes holds here too.
    auto second = runBash(script, {root.string(), "3"});
    ASSERT_TRUE(second.succeeded()) << second.output;
    EXPECT_EQ(second.output, "deps\n" + buildAndStart("3"));

    // A folder whose configuration never finished has no build.ninja and is configured again.
    fs::remove(root / "build/build.ninja");
    auto third = runBash(script, {root.string(), "1"});
    ASSERT_TRUE(third.succeeded()) << third.output;
    EXPECT_EQ(third.output, "deps\n" + configure + buildAndStart("1"));
}
