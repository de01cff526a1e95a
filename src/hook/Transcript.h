#pragma once

#include "core/base/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvelle
{

/// The start and the end of an agent's conversation file (JSON Lines). Transcripts grow to many
/// megabytes while the hook runs on every event, so only two fixed windows are ever read.
struct Transcript
{
    /// Bytes read from the start of the file.
    static constexpr std::size_t kHeadBytes = 65536;
    /// Bytes read from the end of the file.
    static constexpr std::size_t kTailBytes = 262144;

    /// Lines of the first window; a line cut by the window's end is dropped.
    std::vector<std::string> head;
    /// Lines of the last window; a line cut by the window's start is dropped.
    std::vector<std::string> tail;

    /// Reads the windows of a regular file; absent without a path or when it cannot be opened.
    static std::optional<Transcript> open(const std::optional<std::string>& path);
};

/// The first (`first` true) or the latest user prompt, trimmed; prompts that begin with "<"
/// (tool results, command wrappers) are passed over.
std::optional<std::string> userText(const std::optional<Transcript>& transcript, bool first);
/// The latest assistant text, untrimmed.
std::optional<std::string> lastAssistantText(const std::optional<Transcript>& transcript);
/// The display name of the latest assistant turn's model.
std::optional<std::string> lastAssistantModel(const std::optional<Transcript>& transcript);
/// Input and output tokens of the latest assistant turn that reports usage.
std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>
latestUsage(const std::optional<Transcript>& transcript);
/// Context size (input plus cache tokens) of the latest assistant turn that reports usage.
std::optional<std::int64_t> latestContext(const std::optional<Transcript>& transcript);
/// The text of a "content" value: a string, or the "text" blocks of an array joined by line feeds.
std::optional<std::string> extractText(const Json* content);
/// "claude-opus-4-5-20251101" → "Opus 4.5"; ids of unknown families come back unchanged.
std::string friendlyModel(const std::string& model);

} // namespace corvelle
