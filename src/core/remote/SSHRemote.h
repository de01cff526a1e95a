#pragma once

#include "core/base/Result.h"
#include "core/remote/SSHServer.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

/// The saved list of SSH remotes ("ssh-servers.json" in the data folder) and the exact
/// argument lists for the reverse tunnel and for installing the remote hook client.
namespace corvelle::SSHRemote
{

/// One program run of a deployment: the program's absolute path and its arguments.
struct Step
{
    std::string program;
    std::vector<std::string> arguments;

    bool operator==(const Step&) const = default;
};

/// The options every ssh and scp call starts with: batch mode (never prompt), a 10 s connect
/// time-out and keep-alives that notice a dead link within about 30 s.
const std::vector<std::string>& sshOptions();

/// The path of "ssh-servers.json" under the current home folder.
std::filesystem::path url();

/// The saved list, in order. Empty when the file is missing or unreadable, or when any entry is
/// not a complete record.
std::vector<SSHServer> load();

/// Replaces the file with the whole list, atomically. A list holding an unsafe host or remote
/// home is refused and nothing is written. When the file being replaced does not read as a list,
/// it is first copied to "ssh-servers.json.bak"; if that copy fails the file is left as it is.
Result<void> save(const std::vector<SSHServer>& servers);

/// Arguments for /usr/bin/ssh (without the program) keeping a reverse tunnel from the remote
/// socket to `localSocket`. Refused for an unsafe host or remote home.
Result<std::vector<std::string>> tunnelArguments(const SSHServer& server, const std::string& localSocket);

/// The three runs that install the remote hook client on `host`, in order: make the remote
/// folder and print the remote home, copy `clientSource` there, run its installer. Refused for an
/// unsafe host.
Result<std::vector<Step>> deploySteps(const std::string& host, const std::filesystem::path& clientSource);

} // namespace corvelle::SSHRemote
