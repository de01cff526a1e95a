#include "app/kit/ReduceMotion.h"

#include "app/settings/CVSettings.h"
#include "app/settings/Defaults.h"

#include <QFileInfo>
#include <QProcess>

#include <chrono>
#include <mutex>

namespace corvelle::ReduceMotion
{
namespace
{

// Starting gsettings costs several milliseconds: often enough to follow a change of the
// desktop preference, rarely enough to never slow an animation down.
constexpr auto kDesktopRecheck = std::chrono::seconds(30);

struct DesktopCache
{
    std::mutex mutex;
    std::function<std::optional<bool>()> probe;
    std::optional<std::chrono::steady_clock::time_point> readAt;
    std::optional<bool> animations;
};

DesktopCache& cache()
{
    static DesktopCache instance;
    return instance;
}

std::optional<bool> cachedDesktopAnimations()
{
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    const auto now = std::chrono::steady_clock::now();
    if (!c.readAt || now - *c.readAt >= kDesktopRecheck) {
        c.animations = c.probe ? c.probe() : desktopAnimations();
        c.readAt = now;
    }
    return c.animations;
}

} // namespace

bool enabled()
{
    if (const auto own = CVSettings::d().flag(kKey))
        return *own;
    if (const auto animations = cachedDesktopAnimations())
        return !*animations;
    return false;
}

std::optional<bool> desktopAnimations(const QString& program, int timeoutMs)
{
    const QFileInfo info(program);
    if (!info.isAbsolute() || !info.isFile() || !info.isExecutable())
        return std::nullopt;
    QProcess process;
    process.setProgram(program);
    process.setArguments(
        {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations")});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(timeoutMs);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    const QByteArray answer = process.readAllStandardOutput().trimmed();
    if (answer == "true")
        return true;
    if (answer == "false")
        return false;
    return std::nullopt;
}

void setDesktopProbe(std::function<std::optional<bool>()> probe)
{
    auto& c = cache();
    std::lock_guard lock(c.mutex);
    c.probe = std::move(probe);
    c.readAt.reset();
    c.animations.reset();
}

} // namespace corvelle::ReduceMotion
