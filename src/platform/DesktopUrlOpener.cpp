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

bool DesktopUrlOpener::openAllowed(const QUrl& url)
{
    if (QDesktopServices::openUrl(url))
        return true;
    logLine("could not open a link (scheme " + url.scheme().toStdString() + ")");
    return false;
}

void DesktopUrlOpener::openAllowedReporting(const QUrl& url, Reported done)
{
    static const std::string kXdgOpen = "/usr/bin/xdg-open";
    if (::access(kXdgOpen.c_str(), X_OK) != 0 || !QCoreApplication::instance()) {
        UrlOpener::openAllowedReporting(url, std::move(done));
        return;
    }
    const std::string target = url.isLocalFile() ? QFile::encodeName(url.toLocalFile()).toStdString()
                                                 : url.toString(QUrl::FullyEncoded).toStdString();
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
