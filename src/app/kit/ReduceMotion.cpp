#include "app/kit/ReduceMotion.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "core/terminal/ProcessRunner.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace corvelle::ReduceMotion
{
namespace
{

// Starting gsettings costs several milliseconds: often enough to follow a change of the
// desktop preference, rarely enough to never slow an animation down.
constexpr auto kDesktopRecheck = std::chrono::seconds(30);
constexpr int kDesktopTimeoutMs = 1000;

struct DesktopCache
{
    std::mutex mutex;
    std::function<std::optional<bool>()> probe;
    std::optional<std::chrono::steady_clock::time_point> readAt;
    std::optional<bool> animations;
    bool reading = false;
    // Counts replacements of the probe: a read started before one is dropped.
    unsigned generation = 0;
};

std::optional<bool>
readAnimations(const QString& program, int timeoutMs, std::optional<std::vector<std::string>> environment)
{
    const QFileInfo info(program);
    if (!info.isAbsolute() || !info.isFile() || !info.isExecutable())
        return std::nullopt;
    ProcessRunner::Options options;
    options.captureOutput = true;
    options.timeoutSeconds = timeoutMs / 1000.0;
    options.environment = std::move(environment);
    const auto outcome = ProcessRunner::run(
        {QFile::encodeName(program).toStdString(), "get", "org.gnome.desktop.interface", "enable-animations"}, options);
    if (!outcome.succeeded())
        return std::nullopt;
    const QByteArray answer = QByteArray::fromStdString(outcome.output).trimmed();
    if (answer == "true")
        return true;
    if (answer == "false")
        return false;
    return std::nullopt;
}

DesktopCache& cache()
{
    // Never destroyed: a read still running at exit may store its answer.
    static auto* instance = new DesktopCache;
    return *instance;
}

std::optional<bool> cachedDesktopAnimations()
{
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    const auto now = std::chrono::steady_clock::now();
    if (!c.reading && (!c.readAt || now - *c.readAt >= kDesktopRecheck)) {
        // The probe runs a program; the lock is never held while it does.
        c.reading = true;
        // The child's environment is copied here, on the asking thread, the only one that ever
        // changes it (tests do): the read's thread outlives whoever started it.
        std::optional<std::vector<std::string>> environment;
        if (!c.probe)
            environment = ProcessRunner::childEnvironment();
        auto read = [probe = c.probe, generation = c.generation, environment = std::move(environment)] {
            const std::optional<bool> animations =
                probe ? probe() : readAnimations(kGSettings, kDesktopTimeoutMs, environment);
            auto& shared = cache();
            std::lock_guard done(shared.mutex);
            if (shared.generation != generation)
                return;
            shared.animations = animations;
            shared.readAt = std::chrono::steady_clock::now();
            shared.reading = false;
        };
        try {
            std::thread(std::move(read)).detach();
        } catch (const std::system_error&) {
            // No thread to be had: keep the last answer and try again after the usual wait.
            c.reading = false;
            c.readAt = now;
        }
    }
    return c.animations;
}

} // namespace

bool enabled()
{
    if (const auto own = CVSettings::reduceMotion.stored())
        return *own;
    if (const auto animations = cachedDesktopAnimations())
        return !*animations;
    return false;
}

std::optional<bool> desktopAnimations(const QString& program, int timeoutMs)
{
    return readAnimations(program, timeoutMs, std::nullopt);
}

void setDesktopProbe(std::function<std::optional<bool>()> probe, bool readNow)
{
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    ++c.generation;
    c.reading = false;
    c.readAt.reset();
    c.animations.reset();
    c.probe = std::move(probe);
    if (readNow && c.probe) {
        c.animations = c.probe();
        c.readAt = std::chrono::steady_clock::now();
    }
}

} // namespace corvelle::ReduceMotion
