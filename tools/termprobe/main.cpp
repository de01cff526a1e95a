// cv-termprobe: prints the terminal the hook program would report from this shell, and the ancestry
// it is derived from.

#include "core/terminal/ProcessAncestry.h"
#include "core/terminal/TerminalDetector.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

// The POSIX process environment, as a null-terminated array of "NAME=value" strings.
extern char** environ;

namespace
{

// At most this many processes are followed up the parent chain.
constexpr int kAncestryLimit = 16;

corvelle::TerminalDetector::Environment currentEnvironment()
{
    corvelle::TerminalDetector::Environment env;
    // Splits at the first '=', so "A=b=c" becomes A with value "b=c"; entries without '=' are
    // skipped.
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view variable(*entry);
        const auto equals = variable.find('=');
        if (equals != std::string_view::npos)
            env.emplace(variable.substr(0, equals), variable.substr(equals + 1));
    }
    return env;
}

} // namespace

int main(int argc, char** argv)
{
    // Any argument at all prints the usage and exits with 2.
    if (argc > 1) {
        std::fprintf(stderr, "usage: %s\n(prints what terminal detection finds for the calling shell)\n", argv[0]);
        return 2;
    }

    const auto detection = corvelle::TerminalDetector::detect(currentEnvironment());
    // Starts from the parent process, the shell that ran the probe, not from the probe itself.
    const auto ancestry = corvelle::ProcessAncestry::walk(static_cast<std::int32_t>(::getppid()), kAncestryLimit);
    std::vector<std::string> paths;
    for (const auto& entry : ancestry)
        paths.push_back(entry.path);
    const auto fromProcesses = corvelle::TerminalDetector::nameFromProcessList(paths);

    std::printf("terminal (environment): %s\n", detection.name ? detection.name->c_str() : "(none)");
    std::printf("terminal (ancestors):   %s\n", fromProcesses ? fromProcesses->c_str() : "(none)");
    // The tty shown is the one of the first ancestry entry, the calling shell.
    std::printf("tty:                    %s\n",
                !ancestry.empty() && ancestry.front().tty ? ancestry.front().tty->c_str() : "(none)");
    // Only keys listed in metaKeys are printed, in that list's order, and only when detection
    // found them.
    for (const auto key : corvelle::TerminalDetector::metaKeys) {
        const auto found = detection.meta.find(std::string(key));
        if (found != detection.meta.end())
            std::printf("meta %s=%s\n", found->first.c_str(), found->second.c_str());
    }
    std::printf("ancestry from the calling shell (limit %d):\n", kAncestryLimit);
    for (const auto& entry : ancestry)
        std::printf("  %7d  parent %7d  %-8s  %s\n",
                    entry.pid,
                    entry.ppid,
                    entry.tty ? entry.tty->c_str() : "-",
                    entry.path.c_str());
    return 0;
}
