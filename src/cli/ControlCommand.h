#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

/// The command-line client: `corvelle <action> [--session ID] [--detail TEXT]` sends one
/// control message to the running application and prints its reply line.
class ControlCommand
{
public:
    enum ExitCode
    {
        kSucceeded = 0,
        kRefused = 1,
        kNoAnswer = 2,
    };

    struct Arguments
    {
        std::string action;
        std::optional<std::string> sessionId;
        std::optional<std::string> detail;
    };

    /// Parses the arguments after the program name; absent (with `error` set) for bad usage.
    static std::optional<Arguments> parse(const std::vector<std::string>& args, std::string& error);

    /// Runs the command; `out` gets the reply or the help text, `err` the problems.
    static int execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

    static const char* helpText();
};

} // namespace corvelle
