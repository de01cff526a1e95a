#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

/// Runs a shell command line in a new terminal window: the user's configured terminal command
/// ("terminalCommand") when set, else $TERMINAL, else the system's x-terminal-emulator. The
/// terminal is started with an argument list ending in "-e", "/bin/sh", "-c" and the line as one
/// argument, so the line is never put into another shell line. GUI thread only.
class TerminalLauncher
{
public:
    /// Finds a program by name on PATH, or checks an absolute path; gives the absolute path,
    /// empty when there is none.
    using Lookup = std::function<QString(const QString& program)>;

    virtual ~TerminalLauncher();

    /// Runs `line` in a new terminal. `purpose` names the action in the failure's log line
    /// ("showing the diff", "resuming the session"). `workingFolder`, when it is an existing
    /// absolute folder, is the terminal's working directory; else the home folder. True when
    /// the terminal was started.
    virtual bool run(const std::string& line,
                     const std::string& purpose,
                     const std::optional<std::string>& workingFolder = std::nullopt) = 0;

    /// The launcher the application uses: the desktop one unless a test set another.
    static TerminalLauncher& shared();
    /// Replaces the shared launcher (not owned); null restores the desktop one.
    static void setShared(TerminalLauncher* launcher);

    /// The full argument list (absolute program first) that runs `line`: from the configured
    /// command (split into words at blanks, double quotes grouping, no shell), else $TERMINAL, else
    /// x-terminal-emulator; none when no terminal program is found or the line holds NUL.
    static std::optional<std::vector<QString>> commandFor(const std::string& line,
                                                          const std::optional<QString>& configured,
                                                          const std::optional<QString>& environment,
                                                          const Lookup& lookup);
};

/// The launcher that starts real terminals.
class DesktopTerminalLauncher final : public TerminalLauncher
{
public:
    bool run(const std::string& line,
             const std::string& purpose,
             const std::optional<std::string>& workingFolder = std::nullopt) override;
};

} // namespace corvelle
