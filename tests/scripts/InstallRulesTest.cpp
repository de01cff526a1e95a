// `cmake --install` puts the bundle under <prefix>/lib/corvelle, the client on <prefix>/bin, and a
// desktop entry and icon where launchers look; the entry passes desktop-file-validate and names
// the installed application.
#include "scripts/ScriptTestSupport.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using corvelle::testing::runBash;

TEST(InstallRules, InstallBundleClientDesktopEntryAndIcon)
{
    // The prefix lives under /tmp, so the install writes nowhere outside the test's own folder.
    corvelle::testing::ScopedTempDir dir("cv-install", "/tmp");
    // A prefix with a space: the entry's Exec line must still name the program.
    const fs::path prefix = dir.path() / "my prefix";
    // Quoting $1 and $2 keeps the prefix with its space as one argument to cmake.
    const auto install = runBash("cmake --install \"$1\" --prefix \"$2\"", {CORVELLE_BINARY_DIR, prefix.string()});
    ASSERT_TRUE(install.succeeded()) << install.output;

    const fs::path bundle = prefix / "lib/corvelle/Corvelle.app/Contents";
    // access with X_OK checks that the current user may run each file marked executable.
    const struct
    {
        fs::path path;
        bool executable;
    } files[] = {
        {bundle / "MacOS/Corvelle", true},
        {bundle / "Helpers/corvelle-hook", true},
        {bundle / "Helpers/corvelle", true},
        {bundle / "Helpers/libcvnowplaying.dylib", false},
        {bundle / "Resources/nowplaying.pl", false},
        {bundle / "Resources/corvelle-remote-hook.py", false},
        {bundle / "Resources/corvelle-codex-reply.py", false},
        {bundle / "Resources/corvelle-opencode.js", false},
        {bundle / "Resources/fonts/MaterialIcons-Regular.ttf", false},
        {prefix / "bin/corvelle", true},
        {prefix / "share/applications/corvelle.desktop", false},
        {prefix / "share/icons/hicolor/scalable/apps/corvelle.svg", false},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.path.string());
        // is_regular_file follows symlinks, so bin/corvelle passes even when it is a link into the
        // bundle.
        EXPECT_TRUE(fs::is_regular_file(file.path));
        if (file.executable) {
            EXPECT_EQ(::access(file.path.c_str(), X_OK), 0);
        }
    }

    // The client on bin/ is the installed one and runs from there.
    EXPECT_EQ(fs::canonical(prefix / "bin/corvelle"), fs::canonical(bundle / "Helpers/corvelle"));
    // Running the client through bin/ and finding "list" in its help shows it starts from the
    // installed place.
    const auto help = runBash("\"$1\" --help", {(prefix / "bin/corvelle").string()});
    EXPECT_NE(help.output.find("list"), std::string::npos) << help.output;

    std::ifstream entryFile(prefix / "share/applications/corvelle.desktop");
    std::stringstream entry;
    entry << entryFile.rdbuf();
    // The path contains a space, so it must be quoted, and the newline makes it the whole Exec
    // value.
    EXPECT_NE(entry.str().find("Exec=\"" + (bundle / "MacOS/Corvelle").string() + "\"\n"), std::string::npos)
        << entry.str();
    EXPECT_NE(entry.str().find("Icon=corvelle\n"), std::string::npos) << entry.str();

    // A missing validator fails the test instead of skipping it, so the check is never silently
    // left out.
    if (::access("/usr/bin/desktop-file-validate", X_OK) != 0)
        GTEST_FAIL()
            << "needs desktop-file-validate, which is not installed (scripts/install-deps.sh --tests installs it)";
    const auto validate =
        runBash("desktop-file-validate \"$1\"", {(prefix / "share/applications/corvelle.desktop").string()});
    EXPECT_TRUE(validate.succeeded()) << validate.output;
    // Succeeding is not enough here; any warning printed counts as a failure.
    EXPECT_EQ(validate.output, "") << "no warnings either";
}

TEST(InstallRules, StagedInstallNamesTheFinalPrefix)
{
    // Packagers stage into DESTDIR: files land there, while the entry names the final place.
    corvelle::testing::ScopedTempDir dir("cv-install", "/tmp");
    // Files land under DESTDIR, while --prefix /usr/local is the final place the entry must name.
    const auto install = runBash("DESTDIR=\"$2\" cmake --install \"$1\" --prefix /usr/local",
                                 {CORVELLE_BINARY_DIR, dir.path().string()});
    ASSERT_TRUE(install.succeeded()) << install.output;
    std::ifstream entryFile(dir.path() / "usr/local/share/applications/corvelle.desktop");
    std::stringstream entry;
    entry << entryFile.rdbuf();
    EXPECT_NE(entry.str().find("Exec=\"/usr/local/lib/corvelle/Corvelle.app/Contents/MacOS/Corvelle\"\n"),
              std::string::npos)
        << entry.str();
    // read_symlink gives the link text itself. A relative link from usr/local/bin resolves to
    // usr/local/lib/corvelle/..., so it still points at the bundle once the staged tree is moved
    // to /usr/local.
    EXPECT_EQ(fs::read_symlink(dir.path() / "usr/local/bin/corvelle"),
              "../lib/corvelle/Corvelle.app/Contents/Helpers/corvelle");
}
