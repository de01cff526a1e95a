#pragma once

#include "core/base/Result.h"
#include "core/protocol/CVPaths.h"
#include "core/records/ArchivedSession.h"

#include <filesystem>
#include <vector>

/// The archive of finished sessions: one compact JSON line per session, oldest first, only
/// ever appended. Every operation is synchronous; `file` defaults to the data folder's archive
/// and is given explicitly only by tests.
namespace corvelle::SessionArchive
{

/// The data folder's "history.jsonl".
std::filesystem::path url();

/// Adds one line at the end of the archive, creating it (0600) when missing; says why when the
/// line could not be written, so that the caller keeps the session for another try.
Result<void> append(const ArchivedSession& session, const std::filesystem::path& file = url());

/// Up to `limit` sessions from the archive's last `limit` lines, newest first; lines that do
/// not read are skipped but still count against the limit. A negative limit counts as 0.
std::vector<ArchivedSession> load(int limit, const std::filesystem::path& file = url());

} // namespace corvelle::SessionArchive
