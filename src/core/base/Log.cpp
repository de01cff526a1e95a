/*
 * Sends each log line, escaped and prefixed, to one process-wide sink, or to syslog and standard
 * error when none is set. The sink and its mutex are function-local statics. logLine copies the
 * sink under the lock and calls it unlocked. ScopedLogCapture installs a collecting sink and puts
 * back the previous one when destroyed, so nested captures must end in the reverse order they
 * began.
 */
#include "core/base/Log.h"

#include "core/base/Text.h"

#include <mutex>
#include <syslog.h>
#include <unistd.h>

namespace corvelle
{
namespace
{

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}

LogSink& currentSink()
{
    static LogSink sink;
    return sink;
}

void defaultSink(const std::string& line)
{
    ::syslog(LOG_NOTICE, "%s", line.c_str());
    const std::string withNewline = line + "\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, withNewline.data(), withNewline.size());
}

} // namespace

void logLine(std::string_view message)
{
    static constexpr std::string_view prefix = "Corvelle: ";
    // Messages carry names from outside (hosts, paths, agents' ids): a line break or terminal
    // control in one must not start a forged line or steer the terminal that shows the log.
    std::string line = escapeControlCharacters(message);
    if (std::string_view(line).substr(0, prefix.size()) != prefix)
        line.insert(0, prefix);
    LogSink sink;
    {
        std::lock_guard lock(sinkMutex());
        // The sink is copied rather than called here, because a sink run under the lock would
        // deadlock if it logged or replaced the sink.
        sink = currentSink();
    }
    if (sink)
        sink(line);
    else
        defaultSink(line);
}

LogSink setLogSink(LogSink sink)
{
    std::lock_guard lock(sinkMutex());
    LogSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

struct ScopedLogCapture::Shared
{
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

ScopedLogCapture::ScopedLogCapture()
    : m_shared(std::make_shared<Shared>())
{
    // The lambda keeps its own share, so a copy taken by logLine stays valid after the capture is
    // destroyed.
    auto shared = m_shared;
    m_previous = setLogSink([shared](const std::string& line) {
        std::lock_guard lock(shared->mutex);
        shared->lines.push_back(line);
    });
}

ScopedLogCapture::~ScopedLogCapture()
{
    setLogSink(std::move(m_previous));
}

std::vector<std::string> ScopedLogCapture::lines() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->lines;
}

bool ScopedLogCapture::contains(std::string_view fragment) const
{
    std::lock_guard lock(m_shared->mutex);
    for (const auto& line : m_shared->lines)
        if (line.find(fragment) != std::string::npos)
            return true;
    return false;
}

} // namespace corvelle
