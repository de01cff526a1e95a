#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle
{

/// Writes one diagnostic line "Corvelle: <message>" to the system log and standard error.
/// A message that already begins with "Corvelle: " is not prefixed twice.
void logLine(std::string_view message);

/// Where log lines go instead (tests capture them; the hook program silences them).
/// An empty function restores the default. Returns the previous sink.
using LogSink = std::function<void(const std::string& line)>;
LogSink setLogSink(LogSink sink);

/// Collects log lines for the life of the object (for tests).
class ScopedLogCapture
{
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view fragment) const;

private:
    LogSink m_previous;
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace corvelle
