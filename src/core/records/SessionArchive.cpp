#include "core/records/SessionArchive.h"

#include "core/base/FileIO.h"
#include "core/base/Json.h"

#include <string_view>

namespace corvelle::SessionArchive
{

std::filesystem::path url()
{
    return CVPaths::data() / "history.jsonl";
}

Result<void> append(const ArchivedSession& session, const std::filesystem::path& file)
{
    const std::string line = dumpJson(toJson(session)) + "\n";
    // Appending creates a missing file and never truncates an existing one, so an archive that
    // cannot be opened for some other reason is left as it is rather than replaced by one line.
    // One write of the whole line keeps lines from interleaving with another appender.
    return appendToFile(file, line, 0600);
}

std::vector<ArchivedSession> load(int limit, const std::filesystem::path& file)
{
    std::vector<ArchivedSession> sessions;
    if (limit <= 0)
        return sessions;
    const auto content = readFile(file);
    if (!content)
        return sessions;

    std::vector<std::string_view> lines;
    std::string_view rest = *content;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (!line.empty())
            lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }

    const std::size_t take = std::min(lines.size(), static_cast<std::size_t>(limit));
    sessions.reserve(take);
    for (std::size_t i = 0; i < take; ++i) {
        if (auto session = parseJsonAs<ArchivedSession>(lines[lines.size() - 1 - i]))
            sessions.push_back(std::move(*session));
    }
    return sessions;
}

} // namespace corvelle::SessionArchive
