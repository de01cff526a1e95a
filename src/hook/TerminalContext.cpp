#include "hook/TerminalContext.h"

#include "core/base/FileIO.h"
#include "core/base/Text.h"
#include "core/terminal/ProcessRunner.h"
#include "core/terminal/TerminalDetector.h"

#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvelle::TerminalContext
{
namespace
{

constexpr const char* kGit = "/usr/bin/git";
constexpr int kAncestryLimit = 8;
// A branch name is a path: no real HEAD is longer.
constexpr std::size_t kGitHeadLimit = 4096;
constexpr std::size_t kTTYSearchDepth = 6;

// Git run on behalf of a hook must neither take the index lock from under the agent nor start a
// file-system monitor the repository's configuration names.
std::vector<std::string> gitArguments(const std::string& folder, std::initializer_list<const char*> command)
{
    std::vector<std::string> arguments = {"--no-optional-locks", "-c", "core.fsmonitor=false", "-C", folder};
    arguments.insert(arguments.end(), command.begin(), command.end());
    return arguments;
}

std::int64_t decimalOrZero(std::string_view field)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (error != std::errc() || end != field.data() + field.size())
        return 0;
    return value;
}

} // namespace

std::optional<std::string>
shell(const std::string& program, const std::vector<std::string>& arguments, double timeoutSeconds)
{
    std::vector<std::string> command{program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ProcessRunner::Options options;
    options.captureOutput = true;
    options.timeoutSeconds = timeoutSeconds;
    // Whatever its exit status: git says what it could.
    const auto outcome = ProcessRunner::run(command, options);
    if (!outcome.finished || !isValidUtf8(outcome.output))
        return std::nullopt;
    return trimWhitespace(outcome.output);
}

GitState gitInfo(const std::optional<std::string>& folder)
{
    if (!folder)
        return {};
    // Only the top folder of a repository with a ".git" folder counts; a subfolder or a linked
    // work tree (".git" is a file) gets no git state.
    // Refused unless a regular file: a named pipe there would hold the hook, and the agent with it.
    const auto head = readFile(*folder + "/.git/HEAD", kGitHeadLimit);
    if (!head || !isValidUtf8(*head))
        return {};
    GitState state;
    constexpr std::string_view kBranchPrefix = "ref: refs/heads/";
    if (std::string_view(*head).substr(0, kBranchPrefix.size()) == kBranchPrefix)
        state.branch = trimWhitespace(std::string_view(*head).substr(kBranchPrefix.size()));
    else
        state.branch = graphemePrefix(*head, 8);
    const auto status = shell(kGit, gitArguments(*folder, {"status", "--porcelain", "--untracked-files=no"}));
    if (status)
        state.dirty = !status->empty();
    return state;
}

std::optional<std::vector<std::int64_t>> diffStat(const std::optional<std::string>& folder)
{
    if (!folder)
        return std::nullopt;
    struct stat st
    {
    };
    if (::stat((*folder + "/.git").c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        return std::nullopt;
    const auto output = shell(kGit, gitArguments(*folder, {"diff", "--numstat", "HEAD"}));
    if (!output)
        return std::nullopt;
    std::int64_t files = 0;
    std::int64_t added = 0;
    std::int64_t removed = 0;
    for (const auto line : splitText(*output, "\n", true)) {
        const auto fields = splitText(line, "\t", true);
        if (fields.size() < 3)
            continue;
        ++files;
        // Binary files show "-" for both counts.
        added += decimalOrZero(fields[0]);
        removed += decimalOrZero(fields[1]);
    }
    if (files == 0)
        return std::nullopt;
    return std::vector<std::int64_t>{files, added, removed};
}

Terminal detectTerminal(const std::map<std::string, std::string>& environment)
{
    auto detection = TerminalDetector::detect(environment);
    Terminal terminal{std::move(detection.name), std::move(detection.meta)};
    if (terminal.name)
        return terminal;
    std::vector<std::string> paths;
    for (const auto& entry : ancestry())
        paths.push_back(entry.path);
    terminal.name = TerminalDetector::nameFromProcessList(paths);
    return terminal;
}

const std::vector<ProcessAncestry::Entry>& ancestry()
{
    static const std::vector<ProcessAncestry::Entry> entries =
        ProcessAncestry::walk(static_cast<std::int32_t>(::getppid()), kAncestryLimit);
    return entries;
}

std::optional<std::string> ttyName()
{
    const auto& entries = ancestry();
    for (std::size_t i = 0; i < entries.size() && i < kTTYSearchDepth; ++i) {
        if (entries[i].tty)
            return entries[i].tty;
    }
    return std::nullopt;
}

} // namespace corvelle::TerminalContext
