#pragma once

#include <filesystem>
#include <sys/types.h>
#include <vector>

namespace corvelle
{

/// Keeps one running application per user and data folder. The running instance records its
/// process id in a file under the run folder; a new instance ends the one recorded there, but
/// only after checking that it is a process of the same user running this very program (the
/// process id may since have been given to something else).
namespace SingleInstance
{

/// "~/.corvelle/run/corvelle.pid".
std::filesystem::path pidFile();

/// Ends the instance named in `file` when it is another process of this user whose executable
/// is `executable` (also when that file has since been replaced on disk), and waits up to two
/// seconds for it to go. Gives the process ids it ended. Signals nothing else.
std::vector<pid_t> terminateOthers(const std::filesystem::path& file, const std::filesystem::path& executable);

/// Writes this process's id into `file`; a failure is logged.
void recordSelf(const std::filesystem::path& file);

/// The running program's own executable.
std::filesystem::path ownExecutable();

} // namespace SingleInstance
} // namespace corvelle
