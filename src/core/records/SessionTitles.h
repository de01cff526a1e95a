#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace corvelle
{

/// Session names that the agents keep in their own files: Codex's thread names in its session
/// index, Claude Code's "custom-title" records in the session transcript. Claude transcripts are
/// read incrementally: each file is scanned from where the previous call stopped. Safe to call
/// from any thread; blocks on file reading.
namespace SessionTitles
{

/// One session to name: its id and the agent that runs it ("codex", "claude"; others are ignored).
struct Session
{
    std::string id;
    std::string source;
};

/// Where the agents keep what names their sessions.
struct Roots
{
    /// Codex's session index ("session_index.jsonl" in Codex's folder).
    std::filesystem::path codexIndex;
    /// Claude Code's projects folder, one folder per project holding "<session id>.jsonl".
    std::filesystem::path claudeProjects;
};

/// Read size for Claude transcripts.
inline constexpr std::size_t kDefaultChunkBytes = 1'048'576;
/// The longest Codex session index that is read.
inline constexpr std::size_t kCodexIndexLimit = 32u << 20;

/// The titles found, by session id; sessions without a title are left out.
std::map<std::string, std::string>
titles(const std::vector<Session>& sessions, const Roots& roots, std::size_t chunkBytes = kDefaultChunkBytes);

/// Whether a session id may become part of a file name: letters, digits, ".", "_" and "-" only,
/// and not "." or "..". Ids arrive in socket messages, so they must never steer a path.
bool isSafeFileID(const std::string& id);

} // namespace SessionTitles

} // namespace corvelle
