#pragma once

#include "core/base/Result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// Always-allow rules written into an agent's own settings file ("permissions" → "allow"), in
/// the agent's rule syntax, so that the agent itself stops asking for the same kind of call.
/// Only agents with a JSON settings file take rules.
namespace corvelle::PermissionRules
{

/// The rule for a call. A "Bash" call with a command gives "Bash(<first word>:*)" only when the
/// first word names, without a path, a program that reads and prints whatever its arguments say
/// (ls, cat, grep, pwd, …). Every other command gives "Bash(<exact command>)": its program could
/// run another program or write files from arguments a later call adds (find -exec, sed -i,
/// xargs, git, make, npm run, a variable assignment, a path, …), so approving one such command
/// must not approve all of them. Any other call gives the tool name. Absent when no rule would be
/// safe to write: a first word holding "(", ")", ":" or "*", or an exact command holding "*" or
/// control characters, which the agent would read as a wider rule.
std::optional<std::string> rule(std::string_view tool, const std::optional<std::string>& detail);

/// Adds the call's rule at the end of the agent's list when it is not there yet. Succeeds when
/// the rule is in place afterwards (written now or already present). Fails, saying why in words
/// for the user and writing nothing, for an unknown agent, an agent without a JSON settings file,
/// a settings file that is missing or not a JSON object (nothing is created), a
/// "permissions"/"allow" of another shape (left alone), no safe rule, or a failed write. Other
/// keys of the file keep their content.
Result<void> addAllowRule(std::string_view source, std::string_view tool, const std::optional<std::string>& detail);

/// The agent's "allow" list; empty when there is none or it is not a list of texts.
std::vector<std::string> listAllow(std::string_view source);

/// Removes every copy of the rule; an emptied "allow" and then an emptied "permissions" are
/// removed too. The file is rewritten even when the rule was not there. Failures are silent.
void removeAllowRule(std::string_view source, std::string_view rule);

} // namespace corvelle::PermissionRules
