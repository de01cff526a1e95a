/*
 * Tests the sound service in two layers. The static WAV builder and tone synthesizer are checked
 * byte for byte against the 44-byte header and golden sample values. A SoundManager over a
 * RecordingSoundOutput is then driven through play and preview inside a temporary home, so the
 * cache and custom-sound folders start empty and settings go through Defaults before each play. A
 * worker finds or writes each sound's file, so tests wait for preparing() to clear before reading
 * the recorded loads and plays. Failures are observed through the preview callback's line, the
 * captured log and outputMissing().
 */
#include "app/services/SoundManager.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/EventStore.h"
#include "core/base/Log.h"
#include "core/base/Scheduler.h"
#include "core/protocol/CVPaths.h"
#include "platform/QtSoundOutput.h"
#include "platform/RecordingSoundOutput.h"
#include "support/AppTestSupport.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;

// Little-endian read: the loop starts at byte offset+3 and shifts each lower byte in after it, so
// bytes 10 00 00 00 give 16; offset+3 must lie inside the array.
std::uint32_t u32(const QByteArray& bytes, int offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

// The byte at offset is the low half and offset+1 the high half, so bytes 01 00 read as 1.
std::uint16_t u16(const QByteArray& bytes, int offset)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset])
                                      | (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

// Samples follow the 44-byte header at two bytes each, so index 3 reads bytes 50 and 51; casting
// to int16 restores the sign, turning 0xFFFF into -1.
std::int16_t sampleAt(const QByteArray& wav, int index)
{
    return static_cast<std::int16_t>(u16(wav, 44 + 2 * index));
}

void writeFile(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    // The unnamed stream is closed at the end of this statement, so the file is complete before
    // the caller goes on; an empty string leaves a zero-length file.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Plays and waits until the worker has found or written the sound's file.
void playSettled(SoundManager& manager, CVSound sound)
{
    manager.play(sound);
    // preparing() turning false means the worker has finished its look-up or write for this play.
    EXPECT_TRUE(testing::spinUntil([&manager] { return !manager.preparing(); }));
}

TEST(SoundManagerTest, PcmWavHeaderIsTheCanonicalMonoSixteenBitLayout)
{
    // Five samples at 44100 Hz, chosen to include zero, both signs and both 16-bit extremes.
    const QByteArray wav = SoundManager::pcmWav({0, 1, -1, 32767, -32768}, 44100);
    // Header plus two bytes per sample: 44 + 5 * 2 = 54.
    ASSERT_EQ(wav.size(), 44 + 10);
    EXPECT_EQ(wav.mid(0, 4), "RIFF");
    // The RIFF size counts everything after its first 8 bytes: the 36 remaining header bytes plus
    // the 10 data bytes.
    EXPECT_EQ(u32(wav, 4), 36u + 10u);
    EXPECT_EQ(wav.mid(8, 4), "WAVE");
    EXPECT_EQ(wav.mid(12, 4), "fmt ");
    EXPECT_EQ(u32(wav, 16), 16u);
    // Format tag 1 is integer PCM; the next field is the channel count, 1 for mono.
    EXPECT_EQ(u16(wav, 20), 1u);
    EXPECT_EQ(u16(wav, 22), 1u);
    EXPECT_EQ(u32(wav, 24), 44100u);
    // Byte rate is rate times channels times bytes per sample: 44100 * 1 * 2 = 88200; block align
    // is then 2 bytes per frame.
    EXPECT_EQ(u32(wav, 28), 88200u);
    EXPECT_EQ(u16(wav, 32), 2u);
    EXPECT_EQ(u16(wav, 34), 16u);
    EXPECT_EQ(wav.mid(36, 4), "data");
    EXPECT_EQ(u32(wav, 40), 10u);
    // The extreme and negative samples must come back unchanged, which checks both the byte order
    // and the sign handling.
    EXPECT_EQ(sampleAt(wav, 2), -1);
    EXPECT_EQ(sampleAt(wav, 3), 32767);
    EXPECT_EQ(sampleAt(wav, 4), -32768);
}

// Golden figures of every tone: sample counts per note (each note starts its own time, so its
// first sample is 0), sample 265 (the fade-in over, from the envelope's single ramp) and the
// last sample.
TEST(SoundManagerTest, SynthesizedTonesMatchTheirGoldenSamples)
{
    // samples is the tone's length; noteStarts lists indices where a note begins, each of which
    // must read 0; sample1, sample265 and last are the values at indices 1, 265 and samples - 1.
    struct Case
    {
        const char* theme;
        CVSound sound;
        int samples;
        std::vector<int> noteStarts;
        int sample1;
        int sample265;
        int last;
    };
    const std::vector<Case> cases{
        {"chime", CVSound::permission, 18301, {0, 4189}, 8, 9032, -1269},
        {"chime", CVSound::waiting, 11466, {0}, 9, 9007, 1257},
        {"chime", CVSound::done, 23372, {0, 4189, 8378}, 9, 9007, 917},
        {"arcade", CVSound::permission, 11466, {0, 3087, 6174}, 29, -7499, 3575},
        {"arcade", CVSound::waiting, 9261, {0, 3969}, 29, 7499, 3575},
        {"arcade", CVSound::done, 14553, {0, 2646, 5292, 7938}, 29, -7499, 2941},
        {"minimal", CVSound::permission, 3087, {0}, 11, 11807, -1866},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.theme) + "-" + soundName(c.sound).toStdString());
        const QByteArray wav = SoundManager::wav(c.sound, QString::fromLatin1(c.theme));
        // The size pins the tone's length: chime permission has 18301 samples, so 44 + 36602 =
        // 36646 bytes.
        ASSERT_EQ(wav.size(), 44 + 2 * c.samples);
        // Both length fields must agree with the data actually written: RIFF size 36 + 2n and data
        // size 2n.
        EXPECT_EQ(u32(wav, 4), static_cast<std::uint32_t>(36 + 2 * c.samples));
        EXPECT_EQ(u32(wav, 40), static_cast<std::uint32_t>(2 * c.samples));
        for (const int start : c.noteStarts)
            EXPECT_EQ(sampleAt(wav, start), 0) << "note starting at " << start;
        EXPECT_EQ(sampleAt(wav, 1), c.sample1);
        EXPECT_EQ(sampleAt(wav, 265), c.sample265);
        EXPECT_EQ(sampleAt(wav, c.samples - 1), c.last);
    }
    // The second note of the chime permission tone restarts its own time at 1318.5 Hz.
    const QByteArray permission = SoundManager::wav(CVSound::permission, QStringLiteral("chime"));
    // These indices count from the second note's start at 4189, so they mirror the first note's
    // checks at its own offsets 1, 264 and 265.
    EXPECT_EQ(sampleAt(permission, 4189 + 1), 12);
    EXPECT_EQ(sampleAt(permission, 4189 + 264), -9571);
    EXPECT_EQ(sampleAt(permission, 4189 + 265), -7457);
}

TEST(SoundManagerTest, MinimalTicksAlikeAndUnknownThemesSoundLikeTheChime)
{
    // All three minimal sounds must be byte-identical to this one tick, and "retro", a theme name
    // with no tone of its own, must give exactly the chime bytes.
    const QByteArray tick = SoundManager::wav(CVSound::permission, QStringLiteral("minimal"));
    EXPECT_EQ(SoundManager::wav(CVSound::waiting, QStringLiteral("minimal")), tick);
    EXPECT_EQ(SoundManager::wav(CVSound::done, QStringLiteral("minimal")), tick);
    for (const CVSound sound : {CVSound::permission, CVSound::waiting, CVSound::done})
        EXPECT_EQ(SoundManager::wav(sound, QStringLiteral("retro")), SoundManager::wav(sound, QStringLiteral("chime")));
}

TEST(SoundManagerTest, CustomFilesAreTriedInOrderPassingOverOnesThatDoNotLoad)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> files; // "name" holds sound; "name/" is a folder; "name=" is empty
        std::string expected;           // empty: none
    };
    // Together the cases fix the rules: .wav before .mp3 and .aiff before .m4a, a folder or an
    // empty file is passed over for the next candidate, only files named after the requested sound
    // count, and an unlisted extension is never tried.
    const std::vector<Case> cases{
        {"wav before mp3", {"permission.wav", "permission.mp3"}, "permission.wav"},
        {"a folder named like the wav", {"permission.wav/", "permission.mp3"}, "permission.mp3"},
        {"an empty wav", {"permission.wav=", "permission.mp3"}, "permission.mp3"},
        {"aiff before m4a", {"permission.m4a", "permission.aiff"}, "permission.aiff"},
        {"other sounds' files", {"waiting.wav", "done.mp3"}, ""},
        {"unknown extension", {"permission.ogg"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home per case keeps files from earlier cases out of the sounds folder.
        testing::TempHome home;
        const fs::path folder = CVPaths::home() / "sounds";
        for (std::string file : c.files) {
            if (file.back() == '/') {
                // The trailing marker is stripped, so the folder or empty file gets the plain
                // candidate name.
                fs::create_directories(folder / file.substr(0, file.size() - 1));
            } else if (file.back() == '=') {
                writeFile(folder / file.substr(0, file.size() - 1), "");
            } else {
                writeFile(folder / file, "sound");
            }
        }
        RecordingSoundOutput output;
        SoundManager manager(output);
        // customSound returns a playable handle or nullptr; playing the handle is how the test
        // learns which path was picked, since the recording output logs each play's file.
        const auto sound = manager.customSound(CVSound::permission);
        if (c.expected.empty()) {
            EXPECT_EQ(sound, nullptr);
            continue;
        }
        ASSERT_NE(sound, nullptr);
        sound->play(1);
        ASSERT_EQ(output.plays.size(), 1u);
        EXPECT_EQ(output.plays[0].file, folder / c.expected);
    }
}

TEST(SoundManagerTest, PlaysTheCachedToneWrittenOnceToTheCacheFolderAtTheSetVolume)
{
    testing::TempHome home;
    RecordingSoundOutput output;
    SoundManager manager(output);
    // The volume is set before the first play and read when the sound is played, as the 0.9 check
    // below confirms.
    Defaults::shared().set(CVSettings::soundVolume.key, 0.25);
    playSettled(manager, CVSound::permission);
    const fs::path file = CVPaths::cache() / "sound-permission-chime.wav";
    ASSERT_EQ(output.plays.size(), 1u);
    EXPECT_EQ(output.plays[0].file, file);
    EXPECT_DOUBLE_EQ(output.plays[0].volume, 0.25);
    EXPECT_TRUE(manager.isCached(QStringLiteral("permission-chime")));
    std::ifstream in(file, std::ios::binary);
    // Reads the whole cached file so it can be compared byte for byte with the synthesized tone.
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const QByteArray expected = SoundManager::wav(CVSound::permission, QStringLiteral("chime"));
    EXPECT_EQ(written, std::string(expected.constData(), static_cast<std::size_t>(expected.size())));

    // Kept: the second play loads nothing, and the volume is read anew.
    Defaults::shared().set(CVSettings::soundVolume.key, 0.9);
    playSettled(manager, CVSound::permission);
    // Only one load so far: the cached entry is reused, and the output is not asked to load the
    // file again.
    EXPECT_EQ(output.loads.size(), 1u);
    ASSERT_EQ(output.plays.size(), 2u);
    EXPECT_DOUBLE_EQ(output.plays[1].volume, 0.9);

    // Another theme text is its own entry; it sounds like the chime and shares its file.
    Defaults::shared().set(CVSettings::soundTheme.key, QStringLiteral("../retro"));
    playSettled(manager, CVSound::permission);
    EXPECT_TRUE(manager.isCached(QStringLiteral("permission-../retro")));
    // A new key costs a second load even though both keys resolve to the same file.
    EXPECT_EQ(output.loads.size(), 2u);
    EXPECT_EQ(output.plays.back().file, file);
}

TEST(SoundManagerTest, AFailedCreationIsNotKeptAndTheNextPlayTriesAgain)
{
    testing::TempHome home;
    RecordingSoundOutput output;
    SoundManager manager(output);
    const QString key = QStringLiteral("waiting-chime");

    // The cache folder is taken by a file: the tone cannot be written.
    fs::create_directories(CVPaths::home());
    // A plain file at the cache path stops the cache folder from being created, so the tone has
    // nowhere to be written.
    writeFile(CVPaths::cache(), "not a folder");
    playSettled(manager, CVSound::waiting);
    EXPECT_TRUE(output.plays.empty());
    EXPECT_FALSE(manager.isCached(key));

    // The platform refuses the sound once.
    fs::remove(CVPaths::cache());
    int refusals = 1;
    // Post-decrement makes the first call see 1 > 0 and refuse, leaving refusals at 0; every later
    // call sees 0 > 0 and accepts.
    output.refuse = [&refusals](const fs::path&) { return refusals-- > 0; };
    playSettled(manager, CVSound::waiting);
    EXPECT_TRUE(output.plays.empty());
    EXPECT_FALSE(manager.isCached(key));

    // Nothing was cached by either failure, so this play goes through the whole creation again and
    // now succeeds.
    playSettled(manager, CVSound::waiting);
    ASSERT_EQ(output.plays.size(), 1u);
    EXPECT_EQ(output.plays[0].file, CVPaths::cache() / "sound-waiting-chime.wav");
    EXPECT_TRUE(manager.isCached(key));
}

TEST(SoundManagerTest, ACustomFileWinsOverTheSynthesizedTone)
{
    testing::TempHome home;
    writeFile(CVPaths::home() / "sounds" / "done.mp3", "sound");
    RecordingSoundOutput output;
    SoundManager manager(output);
    playSettled(manager, CVSound::done);
    ASSERT_EQ(output.plays.size(), 1u);
    EXPECT_EQ(output.plays[0].file, CVPaths::home() / "sounds" / "done.mp3");
    // The custom file is used and the synthesized tone is never written, so no cache file appears.
    EXPECT_FALSE(fs::exists(CVPaths::cache() / "sound-done-chime.wav"));
}

TEST(SoundManagerTest, SoundSwitchedOffPlaysNothingAndLeavesTheCacheAlone)
{
    testing::TempHome home;
    RecordingSoundOutput output;
    SoundManager manager(output);
    // With sound off, play returns before any file is looked up or written, which is why loads and
    // the cache stay empty.
    Defaults::shared().set(CVSettings::soundEnabled.key, false);
    for (const CVSound sound : {CVSound::permission, CVSound::waiting, CVSound::done})
        playSettled(manager, sound);
    EXPECT_TRUE(output.loads.empty());
    EXPECT_TRUE(output.plays.empty());
    EXPECT_FALSE(manager.isCached(QStringLiteral("permission-chime")));
    EXPECT_FALSE(fs::exists(CVPaths::cache() / "sound-permission-chime.wav"));

    Defaults::shared().set(CVSettings::soundEnabled.key, true);
    playSettled(manager, CVSound::done);
    EXPECT_EQ(output.plays.size(), 1u);
}

// The store's tones go through the shared player to the sound output.
TEST(SoundManagerTest, TheEventStoreSoundsTheWaitingToneThroughTheSharedPlayer)
{
    testing::TempHome home;
    // The data folder is created for the event store.
    fs::create_directories(CVPaths::data());
    RecordingSoundOutput output;
    SoundManager manager(output);
    // Registers this manager as the shared player; it is reset further down before the manager is
    // destroyed, so no pointer to a dead object stays registered.
    SoundManager::setShared(&manager);
    ManualScheduler clock;
    auto options = EventStore::Options::standard();
    // With timers off, only the session update below drives the store.
    options.startTimers = false;
    {
        EventStore store(clock, options);
        // A notify message whose event is "Notification" is what the store turns into the waiting
        // tone.
        auto notification = CVInbound::make(CVMessageType::notify, "claude", "Notification");
        notification.sessionId = "s";
        store.updateSession(notification);
    }
    // The store is already destroyed by this point, so the tone still arrives without the store
    // living on.
    EXPECT_TRUE(testing::spinUntil([&] { return !output.plays.empty(); }));
    SoundManager::setShared(nullptr);
    ASSERT_EQ(output.plays.size(), 1u);
    EXPECT_EQ(output.plays[0].file, CVPaths::cache() / "sound-waiting-chime.wav");
}

// Writing the tone syncs a file to disk: the first play returns at once and sounds when the file
// is there, and plays asked for meanwhile add nothing.
TEST(SoundManagerTest, TheFirstPlayWritesItsToneOffTheGuiThread)
{
    testing::TempHome home;
    RecordingSoundOutput output;
    SoundManager manager(output);
    const fs::path tone = CVPaths::cache() / "sound-permission-chime.wav";
    QElapsedTimer timer;
    timer.start();
    manager.play(CVSound::permission);
    // The second play comes while the first is still preparing and adds no second alert.
    manager.play(CVSound::permission);
    // One second bounds both calls together, which the test takes to mean neither blocked on
    // writing and syncing the file.
    EXPECT_LT(timer.elapsed(), 1000) << "play does not wait for the file";
    EXPECT_TRUE(output.plays.empty()) << "nothing is read or written before play returns";
    EXPECT_TRUE(manager.preparing());
    // The generous wait allows for the disk sync of the newly written tone.
    ASSERT_TRUE(testing::spinUntil([&] { return !manager.preparing(); }, std::chrono::seconds(20)));
    ASSERT_EQ(output.plays.size(), 1u) << "one alert, however often it was asked for";
    EXPECT_EQ(output.plays[0].file, tone);
    EXPECT_TRUE(fs::is_regular_file(tone));
}

// A sound the user asked to hear tells why it was not heard, in the line its pane shows, once
// the worker and the output have answered; the log keeps the output's own words.
TEST(SoundManagerTest, APreviewThatIsNotHeardSaysWhyAndTheLogKeepsTheDetail)
{
    using Kind = SoundOutput::Failure::Kind;
    // outputFails is what the recording output reports for each play, expected is the failure the
    // preview line must name or nullopt when none, and logged is text the captured log must
    // contain.
    struct Case
    {
        std::string name;
        bool soundOn;
        bool cacheTaken;
        std::optional<SoundOutput::Failure> outputFails;
        std::optional<SoundManager::Failure> expected;
        std::string logged;
    };
    const std::vector<Case> cases{
        {"heard", true, false, std::nullopt, std::nullopt, ""},
        {"no sound server",
         true,
         false,
         SoundOutput::Failure{Kind::noOutput, "no server here"},
         SoundManager::Failure::noOutput,
         "no server here"},
        {"the output fails",
         true,
         false,
         SoundOutput::Failure{Kind::playback, "decoder missing"},
         SoundManager::Failure::playback,
         "decoder missing"},
        {"no file loads", true, true, std::nullopt, SoundManager::Failure::noFile, "tone could not be written"},
        {"sounds off", false, false, SoundOutput::Failure{Kind::noOutput, "x"}, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempHome home;
        // Taking the cache path with a file means no tone can be written, which yields the noFile
        // failure.
        if (c.cacheTaken) {
            fs::create_directories(CVPaths::home());
            writeFile(CVPaths::cache(), "not a folder");
        }
        Defaults::shared().set(CVSettings::soundEnabled.key, c.soundOn);
        RecordingSoundOutput output;
        output.failPlays = c.outputFails;
        SoundManager manager(output);
        // The log capture starts before preview so the worker's messages are caught.
        ScopedLogCapture log;
        std::vector<QString> lines;
        manager.preview(CVSound::done, [&lines](const QString& line) { lines.push_back(line); });
        EXPECT_TRUE(testing::spinUntil([&] { return !manager.preparing(); }));
        if (c.expected) {
            ASSERT_TRUE(testing::spinUntil([&] { return !lines.empty(); }));
            EXPECT_EQ(lines, std::vector<QString>{SoundManager::failureLine(*c.expected)});
            EXPECT_TRUE(log.contains(c.logged)) << c.logged;
            EXPECT_TRUE(log.contains("the done sound the user asked for was not heard"));
        } else {
            // Serving the events once lets any queued line arrive, so an empty list really means
            // none was sent.
            QCoreApplication::processEvents();
            EXPECT_TRUE(lines.empty());
        }
        // A play is recorded even when the output then reports a failure, but not when sound is
        // off or no file could be written; "sounds off" shows no output failure is reported when
        // nothing is played.
        EXPECT_EQ(output.plays.size(), c.soundOn && !c.cacheTaken ? 1u : 0u);

        // Played again from the cache, a failure is told again; an alert of Corvelle's own asks
        // nobody.
        if (c.expected && !c.cacheTaken) {
            manager.preview(CVSound::done, [&lines](const QString& line) { lines.push_back(line); });
            EXPECT_TRUE(testing::spinUntil([&] { return lines.size() == 2; }));
            // play() takes no callback, so the alert plays a third time while the line count stays
            // at 2.
            manager.play(CVSound::done);
            QCoreApplication::processEvents();
            EXPECT_EQ(lines.size(), 2u);
            EXPECT_EQ(output.plays.size(), 3u);
        }
    }
}

TEST(SoundManagerTest, AnAlertWithNothingToPlayToIsRememberedUntilOneIsHeard)
{
    using Kind = SoundOutput::Failure::Kind;
    testing::TempHome home;
    Defaults::shared().set(CVSettings::soundEnabled.key, true);
    RecordingSoundOutput output;
    SoundManager manager(output);
    // Waits until the worker is idle and exactly one more play has been recorded, then serves
    // events so the failure report reaches the manager.
    const auto playOnce = [&] {
        const std::size_t before = output.plays.size();
        manager.play(CVSound::done);
        EXPECT_TRUE(testing::spinUntil([&] { return !manager.preparing() && output.plays.size() == before + 1; }));
        QCoreApplication::processEvents();
    };
    struct Step
    {
        const char* name;
        std::optional<SoundOutput::Failure> fails;
        bool missing;
    };
    // Across the steps, a noOutput failure sets outputMissing, it stays set while failures repeat,
    // the next heard play clears it, and a playback failure leaves it clear.
    const Step steps[] = {
        {"heard", std::nullopt, false},
        {"no audio server", SoundOutput::Failure{Kind::noOutput, "no server"}, true},
        {"still none", SoundOutput::Failure{Kind::noOutput, "no server"}, true},
        {"a server came", std::nullopt, false},
        // A file the output cannot play is not a missing output.
        {"playback error", SoundOutput::Failure{Kind::playback, "decoder"}, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        output.failPlays = step.fails;
        playOnce();
        EXPECT_TRUE(testing::spinUntil([&] { return manager.outputMissing() == step.missing; }));
    }
}

TEST(SoundManagerTest, EachFailureHasItsOwnLine)
{
    const QString noFile = SoundManager::failureLine(SoundManager::Failure::noFile);
    const QString noOutput = SoundManager::failureLine(SoundManager::Failure::noOutput);
    const QString playback = SoundManager::failureLine(SoundManager::Failure::playback);
    // Only the noOutput wording is pinned; the others must be single sentences ending in a period
    // and distinct from each other.
    EXPECT_EQ(noOutput, "No sound was played: no sound server (PulseAudio or PipeWire) is running.");
    for (const QString& line : {noFile, noOutput, playback}) {
        EXPECT_FALSE(line.contains(QLatin1Char('\n')));
        EXPECT_TRUE(line.endsWith(QLatin1Char('.')));
    }
    EXPECT_NE(noFile, playback);
    EXPECT_NE(noOutput, playback);
}

// The real output where the tests run has no sound server: a preview through it says so.
TEST(SoundManagerTest, APreviewThroughTheRealOutputWithoutASoundServerSaysSo)
{
    testing::TempHome home;
    const std::string runtime = (home.path() / "run").string();
    fs::create_directories(runtime);
    // With no server variable and an empty runtime folder of its own, the real output is not
    // pointed at any sound server socket.
    testing::ScopedEnv noServer("PULSE_SERVER", std::nullopt);
    testing::ScopedEnv ownRuntime("XDG_RUNTIME_DIR", runtime);
    // The default per-user socket may still be reached, so if it exists the test cannot show the
    // absence of a server and skips.
    if (fs::exists("/run/user/" + std::to_string(::getuid()) + "/pulse/native"))
        GTEST_SKIP() << "this machine runs a sound server";
    QtSoundOutput output;
    SoundManager manager(output);
    std::vector<QString> lines;
    manager.preview(CVSound::permission, [&lines](const QString& line) { lines.push_back(line); });
    // The real output may take a while to give up, hence the longer wait.
    ASSERT_TRUE(testing::spinUntil([&] { return !lines.empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(lines, std::vector<QString>{SoundManager::failureLine(SoundManager::Failure::noOutput)});
}

} // namespace
} // namespace corvelle
