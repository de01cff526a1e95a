#pragma once

#include "core/agents/HookChangePlan.h"
#include "core/base/Result.h"

#include <filesystem>
#include <optional>
#include <string>

/// Puts a small wrapper script in place of Claude Code's status-line command. The script copies
/// the "rate_limits" part of Claude Code's status-line input into the usage cache and then
/// produces the status line as before: the user's previous command, or a short default line.
/// Installing and removing go through reviewed change plans; the previous setting is saved
/// beside the script and restored on removal.
namespace corvelle::StatusLineInstaller
{

/// Whether ~/.claude/settings.json points its status line at ~/.corvelle/bin/statusline.sh
/// (written plainly or single-quoted). False for missing, unreadable or invalid files.
bool isInstalled();

/// The plan that installs (`connecting`) or removes the bridge. The locations default to
/// ~/.claude/settings.json and ~/.corvelle/bin/statusline.sh; the saved setting lives beside the
/// script as "statusline-original.json".
///
/// `baseSettings`, when given, is the settings content that another plan is about to write: the
/// bridge's edit is made on top of it while the change's `before` stays the content on disk, so
/// one change carries both edits and the two plans can be applied together. When the bridge
/// itself has nothing to change there, the plan has no changes and the other plan's change stands.
Result<HookChangePlan> connectionPlan(bool connecting,
                                      const std::optional<std::filesystem::path>& settingsURL = std::nullopt,
                                      const std::optional<std::filesystem::path>& scriptURL = std::nullopt,
                                      const std::optional<std::string>& baseSettings = std::nullopt);

/// The previous command kept in the "ORIG=" line of an existing wrapper script; absent when
/// there is no script, no such line or an empty command.
std::optional<std::string> currentWrappedCommand(const std::optional<std::filesystem::path>& scriptURL = std::nullopt);

} // namespace corvelle::StatusLineInstaller
