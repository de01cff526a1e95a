#pragma once

#include "app/prefs/Defaults.h"
#include "app/services/SoundManager.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempHome.h"

#include <QCoreApplication>
#include <QDir>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corvelle::testing
{

/// A temporary HOME and XDG_CONFIG_HOME for one test, with the shared defaults pointed at a
/// settings file inside it. Restores the environment when it ends.
class TempHome
{
public:
    TempHome()
        : m_home("cv-app")
        , m_config("XDG_CONFIG_HOME", (m_home.path() / "config").string())
    {
        Defaults::resetShared(std::make_unique<Defaults>(Defaults::defaultFilePath()));
    }
    ~TempHome()
    {
        Defaults::resetShared();
    }
    std::filesystem::path path() const
    {
        return m_home.path();
    }

private:
    ScopedTempHome m_home;
    ScopedEnv m_config;
};

/// Remembers every tone asked for.
class RecordingSound final : public SoundManager
{
public:
    RecordingSound()
    {
        SoundManager::setShared(this);
    }
    ~RecordingSound() override
    {
        SoundManager::setShared(nullptr);
    }
    void play(CVSound sound) override
    {
        played.push_back(sound);
    }
    std::vector<CVSound> played;
};

/// How long a test's client waits for the answer to its request: a limit only a hang reaches.
/// A decision's answer leaves once its record is on disk, and on a machine whose disk is busy
/// with other work's syncs that alone took over 10 s.
inline constexpr double kAnswerHangSeconds = 120;

/// Runs the GUI thread's event loop until `done` holds or the time is up. The default limit is
/// one only a hang reaches: on a loaded machine a wait that ends on time fails a sound test. A
/// check that something does NOT happen gives its own window.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace corvelle::testing
