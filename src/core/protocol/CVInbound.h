#pragma once

#include "core/base/JsonFwd.h"
#include "core/protocol/CVMessageType.h"
#include "core/protocol/CVQuestion.h"
#include "core/protocol/CVSuggestion.h"
#include "core/protocol/CVTodo.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle
{

/// One message from a client (the hook program, a remote client, a command-line tool) to the
/// application, or one the application synthesizes. JSON keys equal the field names.
struct CVInbound
{
    std::optional<std::int64_t> v;
    std::optional<std::string> hookVersion;
    CVMessageType type = CVMessageType::notify;
    std::string source;
    std::string event;
    std::optional<std::string> title;
    std::optional<std::string> tool;
    std::optional<std::string> detail;
    std::optional<std::string> commandDescription;
    std::optional<std::string> plan;
    std::optional<std::string> diffOld;
    std::optional<std::string> diffNew;
    std::optional<std::string> imagePath;
    std::optional<std::vector<CVQuestion>> questions;
    std::optional<std::string> userMessage;
    std::optional<std::string> cwd;
    std::optional<std::string> terminal;
    std::optional<std::string> tty;
    std::optional<std::map<std::string, std::string>> termMeta;
    std::optional<std::string> model;
    std::optional<std::string> host;
    std::optional<std::string> gitBranch;
    std::optional<bool> gitDirty;
    std::optional<std::int64_t> tokensIn;
    std::optional<std::int64_t> tokensOut;
    std::optional<std::string> sessionId;
    std::optional<std::vector<CVTodo>> todos;
    std::optional<std::vector<CVSuggestion>> suggestions;
    std::optional<std::int64_t> contextTokens;
    std::optional<std::vector<std::int64_t>> diffStat;
    /// The JSON names of the fields the sender cut to keep the line under the server's limit.
    /// Absent when nothing was cut, so older readers see the same message as before.
    std::optional<std::vector<std::string>> cutFields;
    /// For a control message: the moment (CLOCK_MONOTONIC, seconds) after which its client no
    /// longer waits for the answer. A control read after it is not carried out, so that a client
    /// that reported "no answer" never finds its command done later. Absent from older clients.
    std::optional<double> replyBy;

    /// A message this system creates: `v` and `hookVersion` are stamped with the protocol's
    /// version and build; the optional fields start absent.
    static CVInbound make(CVMessageType type, std::string source, std::string event);

    /// Whether the sender cut the field with this JSON name (for example "detail").
    bool wasCut(std::string_view field) const;

    bool operator==(const CVInbound&) const = default;
};

/// Cuts each text of `message` that a view shows to the part any view shows (`shownPrefix`), and
/// the folder with them; option labels stay whole, since an answer names its option exactly.
/// The JSON names of the fields it cut, in field order (`questions` and `suggestions` for a cut
/// inside them). Reads each text only as far as its cut.
std::vector<std::string> cutToShown(CVInbound& message);

bool readJson(const Json& json, CVInbound& out);
Json toJson(const CVInbound& message);

/// Reads one message from JSON text; absent when the text is not a readable message. Reads as
/// `parseJson` then `readJson` would, without building the document.
std::optional<CVInbound> decodeInbound(std::string_view text);
/// The message as one compact JSON line (without the line feed).
std::string encodeInbound(const CVInbound& message);

/// Now, on the clock `replyBy` is read on (CLOCK_MONOTONIC, shared by every process here).
double replyClockNow();
/// Whether the client of a control message has stopped waiting for its answer.
bool replyTimePassed(const CVInbound& message, double now = replyClockNow());

} // namespace corvelle
