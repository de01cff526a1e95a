#pragma once

#include "core/codex/CodexPendingQuestion.h"

#include <filesystem>
#include <vector>

namespace corvelle::CodexQuestionWatcher
{

/// The open questions in the Codex session logs of today and yesterday under `sessionsRoot`
/// (Codex's "sessions" folder): at most the 8 most recently modified logs changed within the last
/// 6 hours, one question per log, newest log first. Keeps no state and never fails; may run on
/// any thread.
std::vector<CodexPendingQuestion> scan(const std::filesystem::path& sessionsRoot);

/// The same scan at time `now` (seconds since 1970); the day folders follow the local calendar of
/// the process's time zone.
std::vector<CodexPendingQuestion> scan(const std::filesystem::path& sessionsRoot, double now);

} // namespace corvelle::CodexQuestionWatcher
