#pragma once

#include "core/policy/Risk.h"

#include <optional>
#include <string>

/// Grades a tool call by fixed substring tables over its lowercased detail.
namespace corvelle::RiskGrader
{

/// Shell tools ("Bash", "Shell"): high for destructive or remote-code patterns and for
/// sensitive files, medium for changing but common commands, else low. Editing tools ("Write",
/// "Edit", "MultiEdit", "NotebookEdit"): high when a sensitive file is named, else low. Any other
/// tool, or none, is low. Tool names compare exactly.
Risk grade(const std::optional<std::string>& tool, const std::optional<std::string>& detail);

} // namespace corvelle::RiskGrader
