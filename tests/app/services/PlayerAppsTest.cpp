// The widgets page's players: the default audio player is the entry xdg-mime names for audio, and
// Spotify is found under the ids Linux installs give it; `gio launch` starts an entry and reports
// an entry that cannot start.
#include "app/services/PlayerApps.h"

#include "platform/XdgAppCatalog.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

using namespace corvelle;
namespace fs = std::filesystem;

namespace
{

// Polls every 20 ms for up to 20 s, because the launched program writes its file on its own time.
// The last check comes after the loop, so a file that appears right at the deadline still counts.
bool appears(const fs::path& path)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(path) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(path);
}

// Creates the parent folders first. The temporary ofstream is flushed and closed at the end of the
// statement.
void write(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// A minimal application desktop entry. Exec defaults to `true`, a program that exits at once and
// does nothing.
std::string entry(const std::string& name, const std::string& exec = "true")
{
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n";
}

} // namespace

// Each case lays out config and data folders under a new temporary folder and points the XDG
// variables at them, so the xdg-mime lookup sees only these files. The cases cover a user default
// for MP3 files, a default for Ogg only (which still counts), a preference for the plain `spotify`
// id when both ids are installed, and a default whose desktop file is missing, which gives no
// player.
TEST(PlayerApps, FindsTheDefaultAudioPlayerAndSpotifyUnderLinuxIds)
{
    if (!fs::exists("/usr/bin/xdg-mime"))
        GTEST_FAIL() << "needs xdg-mime, which is not installed (scripts/install-deps.sh installs it)";
    struct Case
    {
        const char* name;
        std::map<std::string, std::string> files; // relative to the temporary folder
        std::optional<QString> music;
        std::optional<QString> spotify;
    };
    const Case cases[] = {
        {"the user's default for MP3 files, and Flathub's Spotify",
         {{"config/mimeapps.list", "[Default Applications]\naudio/mpeg=cv-player.desktop\n"},
          {"data/applications/cv-player.desktop", entry("CV Player")},
          {"sys/applications/com.spotify.Client.desktop", entry("Spotify")}},
         QStringLiteral("cv-player"),
         QStringLiteral("com.spotify.Client")},
        {"a default for Ogg only still counts; the Debian package's Spotify comes first",
         {{"config/mimeapps.list", "[Default Applications]\naudio/x-vorbis+ogg=other-player.desktop\n"},
          {"sys/applications/other-player.desktop", entry("Other")},
          {"sys/applications/spotify.desktop", entry("Spotify")},
          {"sys/applications/com.spotify.Client.desktop", entry("Spotify")}},
         QStringLiteral("other-player"),
         QStringLiteral("spotify")},
        {"a default whose entry is gone, and no Spotify",
         {{"config/mimeapps.list", "[Default Applications]\naudio/mpeg=removed.desktop\n"}},
         std::nullopt,
         std::nullopt},
        {"nothing set up at all", {}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        corvelle::testing::ScopedTempDir dir("cv-players");
        for (const auto& [name, text] : c.files)
            write(dir.path() / name, text);
        const corvelle::testing::ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "config").string());
        const corvelle::testing::ScopedEnv configDirs("XDG_CONFIG_DIRS", (dir.path() / "sysconfig").string());
        const corvelle::testing::ScopedEnv data("XDG_DATA_HOME", (dir.path() / "data").string());
        const corvelle::testing::ScopedEnv dataDirs("XDG_DATA_DIRS", (dir.path() / "sys").string());
        // The two desktop variables get no value, so the outcome does not depend on the desktop
        // the tests run under.
        const corvelle::testing::ScopedEnv desktop("XDG_CURRENT_DESKTOP", std::nullopt);
        const corvelle::testing::ScopedEnv session("DESKTOP_SESSION", std::nullopt);
        // The catalog searches only the two temporary data folders, with the user's folder listed
        // first.
        const XdgAppCatalog catalog(QStringList{QString::fromStdString((dir.path() / "data").string()),
                                                QString::fromStdString((dir.path() / "sys").string())});

        // xdgMimeDefault is the query passed in, so the xdg-mime program itself runs against the
        // temporary environment set above.
        const PlayerApps found = PlayerApps::find(catalog, PlayerApps::xdgMimeDefault);
        EXPECT_EQ(found.music ? std::optional<QString>(found.music->id) : std::nullopt, c.music);
        EXPECT_EQ(found.spotify ? std::optional<QString>(found.spotify->id) : std::nullopt, c.spotify);
    }
}

TEST(PlayerApps, LaunchStartsTheEntryOrSaysWhyNot)
{
    if (!fs::exists("/usr/bin/gio"))
        GTEST_FAIL() << "needs gio, which is not installed (scripts/install-deps.sh installs it)";
    corvelle::testing::ScopedTempDir dir("cv-players");
    const fs::path started = dir.path() / "started";
    // The entry's Exec writes the `started` file, and that file is the test's only sign that the
    // program ran.
    write(dir.path() / "player.desktop", entry("Player", "sh -c \"echo started >" + started.string() + "\""));
    write(dir.path() / "broken.desktop", entry("Broken", dir.path().string() + "/no-such-program"));

    const AppEntry player{
        QStringLiteral("player"), QString::fromStdString((dir.path() / "player.desktop").string()), {}};
    // An empty result means the launch went ahead. The returned text is a reason for failure, and
    // for the broken entry it is expected to name the desktop file.
    EXPECT_EQ(PlayerApps::launch(player), std::nullopt);
    EXPECT_TRUE(appears(started));

    const AppEntry broken{
        QStringLiteral("broken"), QString::fromStdString((dir.path() / "broken.desktop").string()), {}};
    const auto failure = PlayerApps::launch(broken);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("broken.desktop"), std::string::npos) << *failure;
}
