#include "core/terminal/UserHooks.h"

#include "core/protocol/CVPaths.h"
#include "core/base/Json.h"
#include "core/base/Log.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace corvelle::UserHooks
{

void fire(const std::string& event, const std::map<std::string, std::string>& payload)
{
    fire(event, payload, CVPaths::home());
}

void fire(const std::string& event,
          const std::map<std::string, std::string>& payload,
          const std::filesystem::path& dataHome)
{
    // The event names are our own constants; refuse anything that could leave the folder.
    if (event.empty() || event.find('/') != std::string::npos || event.find("..") != std::string::npos)
        return;
    const std::string path = (dataHome / "hooks" / ("on-" + event + ".sh")).string();
    if (::access(path.c_str(), X_OK) != 0)
        return;

    Json object = Json::object();
    for (const auto& [key, value] : payload)
        object[key] = value;
    std::string argument = dumpJsonEscapingSlashes(object);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The script gets default signal handling even though the application ignores SIGPIPE.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<char*> argv{const_cast<char*>(path.c_str()), argument.data(), nullptr};
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0)
        return;
    // Called on the GUI thread: a thread that cannot be made must not end the application. The
    // script still runs; it is then reaped only when the application ends.
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error& error) {
        logLine("hook script " + path + " started, but it cannot be waited for: " + error.what());
    }
}

} // namespace corvelle::UserHooks
