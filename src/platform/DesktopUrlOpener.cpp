#include "platform/DesktopUrlOpener.h"

#include "core/base/Log.h"
#include "core/terminal/ProcessRunner.h"
#include "platform/GuiThread.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>

#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvelle
{
namespace
{

constexpr const char* kXdgOpen = "/usr/bin/xdg-open";

bool haveXdgOpen()
{
    return ::access(kXdgOpen, X_OK) == 0;
}

// What xdg-open gets: a local file by its path, anything else as the encoded link.
std::string xdgOpenTarget(const QUrl& url)
{
    return url.isLocalFile() ? QFile::encodeName(url.toLocalFile()).toStdString()
                             : url.toString(QUrl::FullyEncoded).toStdString();
}

} // namespace

bool DesktopUrlOpener::openAllowed(const QUrl& url)
{
    // xdg-open through our own runner, so that it and what it opens get the user's environment
    // rather than the switches this process set for itself; Qt's own opener passes those on.
    if (haveXdgOpen() ? ProcessRunner::start({kXdgOpen, xdgOpenTarget(url)}) : QDesktopServices::openUrl(url))
        return true;
    logLine("could not open a link (scheme " + url.scheme().toStdString() + ")");
    return false;
}

void DesktopUrlOpener::openAllowedReporting(const QUrl& url, Reported done)
{
    if (!haveXdgOpen() || !QCoreApplication::instance()) {
        UrlOpener::openAllowedReporting(url, std::move(done));
        return;
    }
    const std::string target = xdgOpenTarget(url);
    const std::string scheme = url.scheme().toStdString();
    auto job = [target, scheme, done = std::move(done)] {
        bool started = false;
        const auto status = ProcessRunner::startWatched({kXdgOpen, target}, kSettleSeconds, &started);
        std::optional<QString> failure;
        if (!started)
            failure = QStringLiteral("xdg-open could not be started");
        else if (status && !(WIFEXITED(*status) && WEXITSTATUS(*status) == 0))
            failure = WIFEXITED(*status) && WEXITSTATUS(*status) == 3
                          ? QStringLiteral("no application opens it here")
                          : QStringLiteral("the application that opens it failed");
        if (failure)
            logLine("could not open a link (scheme " + scheme + "): " + failure->toStdString());
        // A quit during the wait drops the answer.
        GuiThread::post([done, failure] {
            if (done)
                done(failure);
        });
    };
    try {
        std::thread(std::move(job)).detach();
    } catch (const std::system_error& error) {
        logLine(std::string("could not open a link: no thread to run xdg-open on: ") + error.what());
    }
}

} // namespace corvelle
