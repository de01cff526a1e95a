/*
 * Keeps the saved list of ssh remotes as a JSON file in the data folder and builds the ssh and scp
 * argument lists used to reach them. `load` reads the list leniently. `save` checks every host and
 * remote home, copies an existing file that no longer parses, and only then replaces it.
 * `tunnelArguments` and `deploySteps` repeat the same checks before producing argument vectors
 * that begin with the shared `sshOptions`.
 */
#include "core/remote/SSHRemote.h"

#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/protocol/CVPaths.h"

#include <cerrno>
#include <sys/stat.h>

namespace corvelle::SSHRemote
{
namespace fs = std::filesystem;

namespace
{

Error unsafeHost(const std::string& host)
{
    return Error{EINVAL,
                 "refusing ssh host \"" + host
                     + "\": empty, starting with \"-\" or holding white space"
                       " or control characters"};
}

Error unsafeRemoteHome(const std::string& remoteHome)
{
    return Error{EINVAL,
                 "refusing remote home \"" + remoteHome
                     + "\": not an absolute path, or holding \":\" or control characters"};
}

// Only stat's success counts: a dangling symlink or an unsearchable folder reads as absent, and
// then no copy is made.
bool existsAtAll(const fs::path& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0;
}

// A file the user may have edited by hand and broken keeps a copy before it is replaced, so one
// bad entry never costs the whole list.
Result<void> backUpUnreadableFile(const fs::path& path)
{
    if (!existsAtAll(path))
        return {};
    // A file that still parses as a list needs no copy. One that exists but cannot be read fails
    // the save, so content that could not be read is never overwritten.
    const auto bytes = readFile(path);
    if (bytes && parseJsonAs<std::vector<SSHServer>>(*bytes))
        return {};
    if (!bytes)
        return Error{EIO, "cannot read " + path.string() + " to keep a copy before replacing it"};
    fs::path backup = path;
    backup += ".bak";
    // The copy gets owner-only permissions, like the list itself.
    return writeFileAtomic(backup, *bytes, 0600);
}

} // namespace

const std::vector<std::string>& sshOptions()
{
    // Built once on the first call and shared; callers copy it before appending.
    static const std::vector<std::string> options{
        "-o",
        "BatchMode=yes",
        "-o",
        "ConnectTimeout=10",
        "-o",
        "ServerAliveInterval=15",
        "-o",
        "ServerAliveCountMax=2",
    };
    return options;
}

fs::path url()
{
    return CVPaths::data() / "ssh-servers.json";
}

std::vector<SSHServer> load()
{
    const auto bytes = readFile(url());
    if (!bytes)
        return {};
    // A single entry that fails to parse makes the whole parse fail, so the result is empty rather
    // than partial.
    return parseJsonAs<std::vector<SSHServer>>(*bytes).value_or(std::vector<SSHServer>{});
}

Result<void> save(const std::vector<SSHServer>& servers)
{
    // Every record is checked before anything is touched, so one bad entry means no backup and no
    // write.
    for (const auto& server : servers) {
        if (!SSHServer::isSafeHost(server.host))
            return unsafeHost(server.host);
        if (!SSHServer::isSafeRemoteHome(server.remoteHome))
            return unsafeRemoteHome(server.remoteHome);
    }
    const fs::path path = url();
    // The backup has to succeed first. Its error is returned unchanged and the list file stays as
    // it was.
    if (auto kept = backUpUnreadableFile(path); !kept)
        return kept;
    return writeFileAtomic(path, dumpJson(toJson(servers)), 0600);
}

Result<std::vector<std::string>> tunnelArguments(const SSHServer& server, const std::string& localSocket)
{
    if (!SSHServer::isSafeHost(server.host))
        return unsafeHost(server.host);
    if (!SSHServer::isSafeRemoteHome(server.remoteHome))
        return unsafeRemoteHome(server.remoteHome);
    // A copy of the shared options, so the tunnel flags appended here never reach other callers.
    std::vector<std::string> arguments = sshOptions();
    // -N runs no remote command. ExitOnForwardFailure makes ssh exit when the remote socket cannot
    // be bound, instead of staying up without a tunnel. StreamLocalBindUnlink removes a stale
    // socket file first. With remote home "/home/u" and local socket "/tmp/c.sock", the forward
    // reads "/home/u/.corvelle/corvelle.sock:/tmp/c.sock", which is why a ":" in the remote home
    // is refused.
    arguments.insert(arguments.end(),
                     {
                         "-N",
                         "-o",
                         "ExitOnForwardFailure=yes",
                         "-o",
                         "StreamLocalBindUnlink=yes",
                         "-R",
                         server.remoteSocketPath() + ":" + localSocket,
                         // Ends the options: the host can only ever be the destination.
                         "--",
                         server.host,
                     });
    return arguments;
}

Result<std::vector<Step>> deploySteps(const std::string& host, const fs::path& clientSource)
{
    if (!SSHServer::isSafeHost(host))
        return unsafeHost(host);
    // "--" ends the options: whatever the checks above let through, the destination and the
    // copied file are never read as options.
    auto withOptions = [](std::initializer_list<std::string> rest) {
        std::vector<std::string> arguments = sshOptions();
        arguments.insert(arguments.end(), rest);
        return arguments;
    };
    // Each remote command is a single argument handed to the remote shell, so "~" and "$HOME"
    // expand on the remote side. The scp target has no leading slash and is therefore taken
    // relative to the remote login folder.
    return std::vector<Step>{
        {"/usr/bin/ssh", withOptions({"--", host, "mkdir -p ~/.corvelle && echo $HOME"})},
        {"/usr/bin/scp", withOptions({"--", clientSource.string(), host + ":.corvelle/corvelle-hook.py"})},
        {"/usr/bin/ssh", withOptions({"--", host, "python3 ~/.corvelle/corvelle-hook.py --install claude"})},
    };
}

} // namespace corvelle::SSHRemote
