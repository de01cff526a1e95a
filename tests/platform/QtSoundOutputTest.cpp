#include "platform/QtSoundOutput.h"

#include "core/base/Log.h"
#include "support/Deadline.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;

void put(std::string& bytes, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A fifth of a second of 660 Hz, mono 16-bit PCM.
fs::path writeTone(const fs::path& folder)
{
    const std::uint32_t count = 8820;
    std::string bytes = "RIFF";
    put(bytes, 36 + 2 * count, 4);
    bytes += "WAVEfmt ";
    put(bytes, 16, 4);
    put(bytes, 1, 2);
    put(bytes, 1, 2);
    put(bytes, 44100, 4);
    put(bytes, 88200, 4);
    put(bytes, 2, 2);
    put(bytes, 16, 2);
    bytes += "data";
    put(bytes, 2 * count, 4);
    for (std::uint32_t i = 0; i < count; ++i)
        put(bytes,
            static_cast<std::uint16_t>(
                static_cast<std::int16_t>(6000 * std::sin(2 * std::numbers::pi * 660 * i / 44100.0))),
            2);
    const fs::path file = folder / "tone.wav";
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
}

TEST(QtSoundOutputTest, LoadsOnlyReadableNonEmptyFiles)
{
    testing::ScopedTempHome home("cv-sound");
    QtSoundOutput output;
    EXPECT_NE(output.load(writeTone(home.path())), nullptr);
    std::ofstream(home.path() / "empty.wav").flush();
    EXPECT_EQ(output.load(home.path() / "empty.wav"), nullptr);
    EXPECT_EQ(output.load(home.path() / "missing.wav"), nullptr);
    fs::create_directories(home.path() / "folder.wav");
    EXPECT_EQ(output.load(home.path() / "folder.wav"), nullptr);
    // A named pipe with no writer would hold up an opening read for ever.
    ASSERT_EQ(::mkfifo((home.path() / "pipe.wav").c_str(), 0600), 0);
    EXPECT_EQ(output.load(home.path() / "pipe.wav"), nullptr);
}

// Runs the real output where the tests run, without an audio device: every play must end one way
// or another, the caller's thread is never held up, a failure is logged once, and the output
// shuts down cleanly.
TEST(QtSoundOutputTest, PlaysARealWavWithoutBlockingAndEndsWithinTheLimit)
{
    testing::ScopedTempHome home("cv-sound");
    const fs::path tone = writeTone(home.path());
    ScopedLogCapture log;
    std::atomic<int> outcomes{0};
    const bool ended = testing::endsWithin(std::chrono::seconds(30), [&] {
        QtSoundOutput output([&outcomes](QtSoundOutput::Outcome) { ++outcomes; });
        const auto sound = output.load(tone);
        ASSERT_NE(sound, nullptr);
        QElapsedTimer timer;
        timer.start();
        // The first play starts the media framework, which takes far longer than this.
        sound->play(0.5);
        sound->play(0.5);
        // Far below a media framework's start, even with ThreadSanitizer slowing each call.
#if defined(__SANITIZE_THREAD__)
        EXPECT_LT(timer.elapsed(), 1000);
#else
        EXPECT_LT(timer.elapsed(), 100);
#endif
        const auto limit =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(QtSoundOutput::kPlayLimitMs + 5000);
        while (outcomes.load() == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(outcomes.load(), 1);
    });
    EXPECT_TRUE(ended);
    const auto lines = log.lines();
    EXPECT_LE(
        std::count_if(lines.begin(),
                      lines.end(),
                      [](const std::string& line) { return line.find("sound output failed") != std::string::npos; }),
        1);
}

} // namespace
} // namespace corvelle
