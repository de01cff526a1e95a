#pragma once

#include "core/terminal/ProcessRunner.h"

#include <optional>
#include <string>
#include <vector>

namespace corvelle::testing
{

/// Runs `script` with bash, standard error joined to standard output, `arguments` as $1, $2, …;
/// the environment is this process's unless `environment` is given.
inline ProcessRunner::Outcome runBash(const std::string& script,
                                      const std::vector<std::string>& arguments,
                                      double timeoutSeconds = 120,
                                      std::optional<std::vector<std::string>> environment = std::nullopt)
{
    std::vector<std::string> command{"/bin/bash", "-c", "exec 2>&1\n" + script, "bash"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ProcessRunner::Options options;
    options.captureOutput = true;
    options.timeoutSeconds = timeoutSeconds;
    options.environment = std::move(environment);
    return ProcessRunner::run(command, options);
}

} // namespace corvelle::testing
