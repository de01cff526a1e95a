#pragma once

#include "core/codex/CodexPendingQuestion.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvelle::CodexQuestionParser
{

/// The newest question in a Codex session log (or a tail of one) that nobody has answered yet.
/// `data` holds the raw log bytes; a last line without its line feed is ignored. Absent when the
/// session id or folder is empty or no question is open.
std::optional<CodexPendingQuestion>
pending(std::string_view data, const std::string& sessionID, const std::string& cwd);

} // namespace corvelle::CodexQuestionParser
