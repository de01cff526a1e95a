/*
 * Tests the typed settings accessors and the JSON-backed Defaults store under them, each test
 * inside a TempHome so the default settings path lands in a scratch home. Most tests write through
 * CVSettings::d(), the shared Defaults, then sync and load a copy of the file into a fresh
 * Defaults, so each check sees what the file kept rather than what the writer caches in memory.
 * Defaults::resetShared swaps which store the accessors read, so a case that installs a copy must
 * put back a store on the default path before the next write. The tests cover how accessors treat
 * missing, mistyped and out-of-range values, the file's format and mode, saving, corrupt and
 * hand-edited files, panel sizing, the login entry and change notification.
 */
#include "app/prefs/CVSettings.h"

#include "app/prefs/Defaults.h"
#include "core/base/Log.h"
#include "platform/LoginItem.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <cmath>
#include <fstream>
#include <sys/stat.h>

using namespace corvelle;
using namespace corvelle::testing;
namespace fs = std::filesystem;

namespace
{

// Re-reads the settings from a copy of the file once every change is in it: only a fresh file
// shows what the format really kept.
std::unique_ptr<Defaults> reread(const QString& path, const QString& copyName)
{
    // Flushes pending saves first: the other tests show saves are made later on the writer's
    // thread, so a copy taken without this could lack the latest set.
    CVSettings::d().sync();
    const QString copy = QFileInfo(path).absolutePath() + "/" + copyName;
    // QFile::copy does not overwrite an existing file, so the copy left by an earlier call must go
    // first.
    QFile::remove(copy);
    QFile::copy(path, copy);
    // A new Defaults parses the copy from disk, so a value the format did not keep reads as absent
    // or as its stored type.
    return std::make_unique<Defaults>(copy);
}

} // namespace

// Each row stores a raw value (or removes the key), installs a reread copy as the shared store and
// calls one accessor. The rows trace each accessor's rule: "5" as text or 2.5 reads as undo 0, as
// if missing; a stored integer 1 reads as volume 1.0; dwell 0 or -2.5 reads as the 5.0 default.
TEST(CVSettings, AccessorsReadTypedValuesThroughTheFile)
{
    TempHome home;
    struct Case
    {
        const char* name;
        QString key;
        QVariant stored; // invalid: never written
        // Wraps each accessor's result in a QVariant so rows of different value types fit one
        // table.
        std::function<QVariant()> read;
        QVariant expected;
    } cases[] = {
        {"undo missing", "undoSeconds", {}, [] { return QVariant(CVSettings::undoSeconds()); }, qint64(0)},
        {"undo text", "undoSeconds", QString("5"), [] { return QVariant(CVSettings::undoSeconds()); }, qint64(0)},
        {"undo integer", "undoSeconds", 5, [] { return QVariant(CVSettings::undoSeconds()); }, qint64(5)},
        {"undo fraction", "undoSeconds", 2.5, [] { return QVariant(CVSettings::undoSeconds()); }, qint64(0)},
        {"sound missing", "soundEnabled", {}, [] { return QVariant(CVSettings::soundEnabled()); }, true},
        {"sound false", "soundEnabled", false, [] { return QVariant(CVSettings::soundEnabled()); }, false},
        {"sound text", "soundEnabled", QString("no"), [] { return QVariant(CVSettings::soundEnabled()); }, true},
        {"volume missing", "soundVolume", {}, [] { return QVariant(CVSettings::soundVolume()); }, 0.7},
        {"volume integer", "soundVolume", 1, [] { return QVariant(CVSettings::soundVolume()); }, 1.0},
        {"volume double", "soundVolume", 0.25, [] { return QVariant(CVSettings::soundVolume()); }, 0.25},
        {"escalation missing",
         "escalationSeconds",
         {},
         [] { return QVariant(CVSettings::escalationSeconds()); },
         qint64(120)},
        {"escalation zero",
         "escalationSeconds",
         0,
         [] { return QVariant(CVSettings::escalationSeconds()); },
         qint64(0)},
        {"safe list missing", "safeListEnabled", {}, [] { return QVariant(CVSettings::safeListEnabled()); }, false},
        {"collapse missing", "collapseOnLeave", {}, [] { return QVariant(CVSettings::collapseOnLeave()); }, true},
        {"auto-hide true", "autoHideWhenIdle", true, [] { return QVariant(CVSettings::autoHideWhenIdle()); }, true},
        {"share guard missing", "screenShareGuard", {}, [] { return QVariant(CVSettings::screenShareGuard()); }, true},
        {"shortcuts bytes",
         "shortcutsEnabled",
         QByteArray("x"),
         [] { return QVariant(CVSettings::shortcutsEnabled()); },
         true},
        // A row's check refuses values its readers cannot use: they read as the default.
        {"dwell missing", "dwellSeconds", {}, [] { return QVariant(CVSettings::dwellSeconds()); }, 5.0},
        {"dwell zero", "dwellSeconds", 0, [] { return QVariant(CVSettings::dwellSeconds()); }, 5.0},
        {"dwell negative", "dwellSeconds", -2.5, [] { return QVariant(CVSettings::dwellSeconds()); }, 5.0},
        {"dwell stored", "dwellSeconds", 7.5, [] { return QVariant(CVSettings::dwellSeconds()); }, 7.5},
        {"scale zero", "contentScale", 0.0, [] { return QVariant(CVSettings::contentScale()); }, 1.0},
        {"scale stored", "contentScale", 1.25, [] { return QVariant(CVSettings::contentScale()); }, 1.25},
        {"width zero", "panelWidth", 0, [] { return QVariant(CVSettings::panelWidth()); }, qint64(620)},
        {"width stored", "panelWidth", 800, [] { return QVariant(CVSettings::panelWidth()); }, qint64(800)},
        {"theme missing", "soundTheme", {}, [] { return QVariant(CVSettings::soundTheme()); }, QString("chime")},
        {"theme number", "soundTheme", 3, [] { return QVariant(CVSettings::soundTheme()); }, QString("chime")},
        {"theme stored",
         "soundTheme",
         QString("arcade"),
         [] { return QVariant(CVSettings::soundTheme()); },
         QString("arcade")},
        {"risk missing", "notchMinRisk", {}, [] { return QVariant(CVSettings::notchMinRisk()); }, QString("low")},
        // An unknown style name stays what is stored: the picker then ticks no card.
        {"style unknown",
         "interfaceStyle",
         QString("neon"),
         [] { return QVariant(CVSettings::interfaceStyle()); },
         QString("neon")},
        {"style missing",
         "interfaceStyle",
         {},
         [] { return QVariant(CVSettings::interfaceStyle()); },
         QString("classic")},
        {"tray list",
         "trayPaths",
         QStringList{"/a", "/b"},
         [] { return QVariant(CVSettings::trayPaths()); },
         QStringList{"/a", "/b"}},
        {"tray text", "trayPaths", QString("/a"), [] { return QVariant(CVSettings::trayPaths()); }, QStringList{}},
        {"terminal absent",
         "terminalCommand",
         {},
         [] { return QVariant(CVSettings::terminalCommand.stored().has_value()); },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing matters because keys persist between rows: "style missing" follows "style
        // unknown", which left "neon" in the file, and only the removal lets it read "classic".
        if (c.stored.isValid())
            CVSettings::d().set(c.key, c.stored);
        else
            CVSettings::d().remove(c.key);
        auto copy = reread(CVSettings::d().filePath(), "copy.json");
        // The accessors read through the shared store, so installing the copy is what makes them
        // see the file's contents.
        Defaults::resetShared(std::move(copy));
        EXPECT_EQ(c.read(), c.expected);
        // Puts a store on the real path back, so the next row's set goes to the settings file and
        // not to the copy.
        Defaults::resetShared(std::make_unique<Defaults>(Defaults::defaultFilePath()));
    }
}

TEST(CVSettings, FormatKeepsTypesAndTheFileStaysPrivate)
{
    TempHome home;
    {
        // The spy counts one changed signal per set, six in all, the NaN set included even though
        // the file does not keep it.
        Defaults& d = CVSettings::d();
        QSignalSpy spy(&d, &Defaults::changed);
        d.set("double", 2.0);
        d.set("integer", 2);
        d.set("list", QStringList{"a", "b"});
        d.set("bytes", QByteArray("\x00\x01", 2));
        d.set("text", QString("2"));
        d.set("nan", std::nan(""));
        // The first signal's argument is the key that changed.
        EXPECT_EQ(spy.count(), 6);
        EXPECT_EQ(spy.at(0).at(0).toString(), "double");
    }
    // The shared store in this TempHome writes to this path, so it is the file the sets above
    // reach.
    const QString path = Defaults::defaultFilePath();
    auto copy = reread(path, "copy.json");
    // 2.0 and 2 keep distinct types after the reread: Double and LongLong.
    EXPECT_EQ(copy->object("double").typeId(), QMetaType::Double);
    EXPECT_EQ(copy->object("integer").typeId(), QMetaType::LongLong);
    EXPECT_EQ(copy->stringList("list"), (QStringList{"a", "b"}));
    EXPECT_EQ(copy->data("bytes"), QByteArray("\x00\x01", 2));
    EXPECT_EQ(copy->string("text"), QString("2"));
    // The string "2" is not read as a number by the integer reader.
    EXPECT_FALSE(copy->integer("text"));
    // JSON has no literal for NaN; the reread shows the key was left out rather than stored in
    // another form.
    EXPECT_FALSE(copy->contains("nan"));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(path.toUtf8().constData(), &st), 0);
    // Only the owner's read and write bits are set on the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A slider's steps: each is read back at once, and the file gets them in saves made on the
// writer's thread, the last step in the end, whether the run ends with a sync or with the
// settings' end; the file stays private and whole.
TEST(CVSettings, ARunOfChangesIsSavedWholeAndTheLastOneWins)
{
    TempHome home;
    const QString path = Defaults::defaultFilePath();
    // Two runs: one ends with an explicit sync, the other only with d's destruction at the closing
    // brace, which must save as well.
    for (const bool byEnd : {false, true}) {
        SCOPED_TRACE(byEnd ? "ended" : "synced");
        {
            Defaults d(path);
            d.set("kept", QString("yes"));
            // 501 steps, 0/500 to 500/500; the last one, 1.0, is what the file must hold.
            for (int step = 0; step <= 500; ++step) {
                d.set("volume", step / 500.0);
                // Read back from memory at once, before any save could have reached the file.
                ASSERT_EQ(d.number("volume"), step / 500.0);
            }
            // The removal comes after the steps, so the file must show the final state, not an
            // earlier save that still had "kept".
            d.remove("kept");
            if (!byEnd)
                d.sync();
        }
        auto copy = reread(path, "steps.json");
        EXPECT_EQ(copy->number("volume"), 1.0);
        EXPECT_FALSE(copy->contains("kept"));
        struct stat st = {};
        ASSERT_EQ(::stat(path.toUtf8().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // A ".bad" file beside the settings is what loading an unparsable file leaves, as the
        // corrupt-file test shows, so its absence here backs the message.
        EXPECT_FALSE(QFile::exists(path + ".bad")) << "every save was whole";
        // Starts the second run without a file; the ASSERT also proves the first run wrote one.
        ASSERT_TRUE(QFile::remove(path));
    }
}

TEST(CVSettings, TheSettingsFolderIsTheUsersAlone)
{
    // The usual umask would leave a new folder readable by everyone.
    const mode_t previousMask = ::umask(022);
    auto folderMode = [](const fs::path& folder) {
        struct stat st = {};
        // A failed stat gives 0, so a missing folder fails the comparison instead of reading
        // garbage.
        return ::stat(folder.c_str(), &st) == 0 ? st.st_mode & 0777 : 0u;
    };
    {
        TempHome home;
        const fs::path folder = home.path() / "config" / "Corvelle";
        EXPECT_EQ(folderMode(folder), 0700u) << "made by the first use of the settings";
        // The parent keeps the umask's 0755: only the settings folder itself is tightened.
        EXPECT_EQ(folderMode(home.path() / "config"), 0755u) << "the folders above are not ours";

        // A folder an older build made with the umask's mode.
        fs::permissions(folder,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read
                            | fs::perms::others_exec);
        // Opening a store on the default path tightens an existing folder back to 0700, not only a
        // newly made one.
        Defaults::resetShared(std::make_unique<Defaults>(Defaults::defaultFilePath()));
        EXPECT_EQ(folderMode(folder), 0700u);
    }
    ::umask(previousMask);
}

TEST(CVSettings, CorruptFileIsMovedAsideBeforeAnyWrite)
{
    TempHome home;
    const QString path = Defaults::defaultFilePath();
    Defaults::resetShared();
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A truncated object ending in a comma, which does not parse.
        file.write("{\"undoSeconds\": 3,");
    }
    Defaults d(path);
    // The unparsable file yields no values at all, not the partial 3.
    EXPECT_EQ(d.integer("undoSeconds"), std::nullopt);
    d.set("soundEnabled", false);
    d.sync();
    // A second Defaults on the path reads false, so the save replaced the corrupt text.
    EXPECT_EQ(Defaults(path).flag("soundEnabled"), false) << "saved over the corrupt file";
    QFile bad(path + ".bad");
    ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
    // The .bad copy holds the original bytes unchanged, so the file was moved aside before the
    // save wrote anything.
    EXPECT_EQ(bad.readAll(), QByteArray("{\"undoSeconds\": 3,"));
}

// The user edits the file by hand while the application runs, then changes a setting in the
// application: the save puts in the key the application changed and leaves every other key as the
// user left it, in the file, whatever the application holds in memory.
TEST(CVSettings, AHandEditSurvivesAChangeMadeInTheApplication)
{
    TempHome home;
    const QString path = Defaults::defaultFilePath();
    // Reads the file straight as JSON, bypassing Defaults, so the check sees exactly the keys on
    // disk.
    const auto fileNow = [&path] {
        QFile file(path);
        // EXPECT rather than ASSERT: gtest's ASSERT macros only compile in functions returning
        // void, and this lambda returns the object.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return QJsonDocument::fromJson(file.readAll()).object();
    };
    const auto handEdit = [&path](const QByteArray& content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    };
    struct Case
    {
        const char* name;
        QByteArray edited;
        // What the file holds after the application sets "soundEnabled" to false.
        QJsonObject expected;
    };
    // Each expected object is the hand-edited one with only soundEnabled replaced by false. In "a
    // key removed" the application still holds panelWidth 620 in memory, yet the file stays
    // without it.
    const Case cases[] = {
        {"another key changed",
         R"({"panelWidth": 700, "soundEnabled": true, "undoSeconds": 3})",
         {{"panelWidth", 700}, {"soundEnabled", false}, {"undoSeconds", 3}}},
        {"a key added",
         R"({"panelWidth": 620, "soundEnabled": true, "undoSeconds": 5, "terminalCommand": "kitty"})",
         {{"panelWidth", 620}, {"soundEnabled", false}, {"undoSeconds", 5}, {"terminalCommand", "kitty"}}},
        {"a key removed", R"({"soundEnabled": true, "undoSeconds": 5})", {{"soundEnabled", false}, {"undoSeconds", 5}}},
        {"the same key",
         R"({"panelWidth": 620, "soundEnabled": "loud"})",
         {{"panelWidth", 620}, {"soundEnabled", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store per case on the same path; the file is deleted at the end of each case, so
        // every case starts from nothing.
        Defaults d(path);
        d.set("panelWidth", 620);
        d.set("undoSeconds", 5);
        d.set("soundEnabled", true);
        // This first sync makes the hand edit replace a file the application has already saved.
        d.sync();
        handEdit(c.edited);
        d.set("soundEnabled", false);
        d.sync();
        EXPECT_EQ(fileNow(), c.expected);
        struct stat st = {};
        ASSERT_EQ(::stat(path.toUtf8().constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // A removal made in the application takes only its own key out.
        handEdit(R"({"panelWidth": 700, "undoSeconds": 9})");
        d.remove("undoSeconds");
        d.sync();
        // panelWidth keeps the hand-edited 700, not the 620 held in memory; only undoSeconds
        // leaves the file.
        EXPECT_EQ(fileNow(), (QJsonObject{{"panelWidth", 700}}));
        ASSERT_TRUE(QFile::remove(path));
    }

    // A hand edit that left the file broken is kept aside, and the application's copy is saved.
    {
        Defaults d(path);
        d.set("undoSeconds", 5);
        d.sync();
        handEdit(R"({"undoSeconds": 3,)");
        d.set("soundEnabled", false);
        d.sync();
        // With the edit unparsable, the file gets the in-memory values: undoSeconds is 5, not the
        // edited 3.
        EXPECT_EQ(fileNow(), (QJsonObject{{"soundEnabled", false}, {"undoSeconds", 5}}));
        QFile bad(path + ".bad");
        ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
        EXPECT_EQ(bad.readAll(), QByteArray(R"({"undoSeconds": 3,)"));
    }
}

TEST(CVSettings, PanelWidthAndScreenChoice)
{
    TempHome home;
    // The third field is nonzero only on the screen named notched, the one an unknown display ID
    // falls back to.
    const ScreenInfo wide{"1", QRect(0, 0, 1512, 982), 0};
    const ScreenInfo notched{"2", QRect(0, 0, 1728, 1117), 32};
    const ScreenInfo narrow{"3", QRect(0, 0, 300, 200), 0};
    // The expected widths are 100 under the chosen screen's width (1512 gives 1412, 1728 gives
    // 1628) with a floor of 280, which the 300-wide screen hits. A missing or zero width gives
    // 620.
    struct Case
    {
        const char* name;
        std::vector<ScreenInfo> screens;
        QVariant panelWidth;
        QVariant displayID;
        int expectedWidth;
        QString expectedScreen;
    } cases[] = {
        {"missing width", {wide}, {}, {}, 620, "1"},
        {"zero width", {wide}, 0, {}, 620, "1"},
        {"capped", {wide}, 2000, {}, 1412, "1"},
        {"narrow floor", {narrow}, 5000, {}, 280, "3"},
        {"no screen", {}, 5000, {}, 1610, ""},
        {"chosen display", {wide, notched}, 5000, QString("1"), 1412, "1"},
        {"unplugged display falls back to the notch", {wide, notched}, 5000, QString("9"), 1628, "2"},
        {"no notch: main screen", {narrow, wide}, 700, QString("9"), 280, "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Index 0 is given whenever there are screens; the "no notch" row shows that screen ("3")
        // is the one chosen when no screen matches and none is notched.
        FixedScreenProvider provider(c.screens, c.screens.empty() ? std::nullopt : std::optional<std::size_t>(0));
        // The provider is installed globally; the reset to nullptr after the loop keeps it from
        // pointing at this loop-local object once it is gone.
        ScreenProvider::setCurrent(&provider);
        c.panelWidth.isValid() ? CVSettings::d().set("panelWidth", c.panelWidth) : CVSettings::d().remove("panelWidth");
        c.displayID.isValid() ? CVSettings::d().set("notchDisplayID", c.displayID)
                              : CVSettings::d().remove("notchDisplayID");
        EXPECT_EQ(CVSettings::effectivePanelWidth(), c.expectedWidth);
        const auto screen = CVSettings::notchScreen();
        EXPECT_EQ(screen ? screen->displayID : QString(), c.expectedScreen);
    }
    ScreenProvider::setCurrent(nullptr);
}

TEST(CVSettings, LaunchAtLoginWritesAndRemovesTheAutostartEntry)
{
    TempHome home;
    // The path holds a space, which the Exec line below must quote.
    LoginItem item("/opt/My Apps/Corvelle");
    const QString entry = item.entryPath();
    // The entry is placed under XDG_CONFIG_HOME, which here points into the scratch home.
    EXPECT_TRUE(entry.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
    EXPECT_FALSE(item.isEnabled());
    ASSERT_TRUE(item.setEnabled(true));
    EXPECT_TRUE(item.isEnabled());
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("Exec=\"/opt/My Apps/Corvelle\"\n"));

    // Another copy of the application (installed since) takes the entry over when it starts; the
    // same copy, or an entry that is off, leaves it as it is.
    LoginItem installed("/home/me/.local/lib/corvelle/Corvelle.app/Contents/MacOS/Corvelle");
    // followExecutable gives an empty result on error, which fails the EXPECT, or else whether it
    // rewrote the entry; the lambda returns true only for a rewrite.
    const auto followed = [](LoginItem& copy) {
        const auto rewritten = copy.followExecutable();
        EXPECT_TRUE(rewritten);
        return rewritten && rewritten.value();
    };
    // The entry already names this item's executable, so nothing is rewritten.
    EXPECT_FALSE(followed(item));
    EXPECT_TRUE(followed(installed));
    // After the rewrite the entry names this executable, so a second call changes nothing.
    EXPECT_FALSE(followed(installed));
    file.close();
    // Reopening reads the file again from its start, after the rewrite.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        file.readAll().contains("Exec=\"/home/me/.local/lib/corvelle/Corvelle.app/Contents/MacOS/Corvelle\"\n"));
    // The rewritten entry still counts as enabled for the new executable.
    EXPECT_TRUE(installed.isEnabled());

    ASSERT_TRUE(item.setEnabled(false));
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(item.isEnabled());
    // With the entry gone, following neither fails nor makes a new entry.
    EXPECT_FALSE(followed(installed));
    EXPECT_FALSE(QFile::exists(entry)) << "an entry switched off stays off";

    // A folder that cannot be made: the failure is logged, nothing else happens.
    fs::remove_all(home.path() / "config" / "autostart");
    // A regular file where the autostart folder belongs, so the folder cannot be made.
    std::ofstream(home.path() / "config" / "autostart") << "not a folder";
    ScopedLogCapture log;
    CVSettings::setLaunchAtLogin(true);
    EXPECT_TRUE(log.contains("Corvelle: launch-at-login failed: "));
    // The failed write leaves launch-at-login reading as off.
    EXPECT_FALSE(CVSettings::launchAtLogin());
}

TEST(CVSettings, ARowWritesItsTypeAndItsFollowersHearOnlyItsKey)
{
    TempHome home;
    int heard = 0;
    int heardAll = 0;
    {
        QObject context;
        // The row follower is told only of dwellSeconds changes; followAll is told of every key.
        CVSettings::dwellSeconds.follow(&context, [&heard] { ++heard; });
        CVSettings::followAll(&context, [&heardAll](const QString&) { ++heardAll; });
        CVSettings::dwellSeconds.set(7.5);
        CVSettings::soundTheme.set(QStringLiteral("arcade"));
        EXPECT_EQ(heard, 1);
        // The soundTheme set reached only the follower of all keys: 1 and 2.
        EXPECT_EQ(heardAll, 2);
        EXPECT_EQ(CVSettings::d().object(CVSettings::dwellSeconds.key).typeId(), QMetaType::Double);
        CVSettings::undoSeconds.set(4);
        // Each row writes its own type: 7.5 as Double and 4 as LongLong.
        EXPECT_EQ(CVSettings::d().object(CVSettings::undoSeconds.key).typeId(), QMetaType::LongLong);
        CVSettings::dwellSeconds.remove();
        EXPECT_EQ(heard, 2);
        EXPECT_FALSE(CVSettings::d().contains(CVSettings::dwellSeconds.key));
        // After removal the row reads its fallback, not the 7.5 set before.
        EXPECT_EQ(CVSettings::dwellSeconds(), CVSettings::dwellSeconds.fallback);
    }
    // A follower ends with its context.
    CVSettings::dwellSeconds.set(3.0);
    // The context is destroyed, so neither follower hears this set. heardAll is 4 from dwell,
    // theme, undo and the dwell removal.
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(heardAll, 4);
}
