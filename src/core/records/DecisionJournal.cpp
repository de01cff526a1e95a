#include "core/records/DecisionJournal.h"

#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/base/Log.h"
#include "core/base/SerialQueue.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvelle
{

DecisionJournal::DecisionJournal(std::filesystem::path file)
    : m_file(std::move(file))
    , m_worker(std::make_unique<SerialQueue>())
{
}

DecisionJournal::~DecisionJournal()
{
    // The queue's thread runs what is left before the members it writes through go.
    m_worker.reset();
}

std::string DecisionJournal::line(const ActivityTimelineEntry& entry, const std::optional<std::string>& count)
{
    Json line = Json::object();
    line["record"] = toJson(entry);
    if (count)
        line["count"] = *count;
    return dumpJson(line) + "\n";
}

void DecisionJournal::record(const ActivityTimelineEntry& entry,
                             std::optional<std::string> count,
                             std::function<void()> then)
{
    m_worker->async([this, text = line(entry, count), then = std::move(then)] {
        (void)append(text);
        if (then)
            then();
    });
}

bool DecisionJournal::recordNow(const ActivityTimelineEntry& entry, const std::optional<std::string>& count)
{
    return append(line(entry, count));
}

bool DecisionJournal::markCounting(const std::vector<std::string>& ids,
                                   const std::filesystem::path& file,
                                   const StatsLog::Month& after)
{
    if (ids.empty())
        return true;
    Json line = Json::object();
    line["counting"] = toJson(ids);
    line["file"] = file.filename().string();
    line["after"] = toJson(after);
    return append(dumpJson(line) + "\n");
}

void DecisionJournal::sync()
{
    m_worker->sync([] {});
}

bool DecisionJournal::openLocked()
{
    if (m_fd.valid())
        return true;
    UniqueFd fd(::open(m_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    struct stat st
    {
    };
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // A crash in the middle of a line leaves it without its end: cut it off, so that the next
    // line starts a line of its own.
    off_t size = st.st_size;
    if (size > 0) {
        const auto content = readFile(m_file);
        if (content && content->size() == static_cast<std::size_t>(size) && content->back() != '\n') {
            const auto lastEnd = content->rfind('\n');
            size = lastEnd == std::string::npos ? 0 : static_cast<off_t>(lastEnd + 1);
            if (::ftruncate(fd.get(), size) != 0)
                return false;
        }
    }
    m_fd = std::move(fd);
    m_size = size;
    return true;
}

bool DecisionJournal::append(std::string_view line)
{
    std::lock_guard lock(m_mutex);
    int error = 0;
    if (!openLocked()) {
        error = errno;
    } else {
        const ssize_t written = ::write(m_fd.get(), line.data(), line.size());
        if (written == static_cast<ssize_t>(line.size())) {
            m_size += written;
            m_warned = false;
            return true;
        }
        error = written < 0 ? errno : ENOSPC;
        // Half a line would swallow the next one: take it back.
        if (written > 0 && ::ftruncate(m_fd.get(), m_size) != 0)
            m_fd = UniqueFd();
    }
    if (!m_warned) {
        m_warned = true;
        logLine("decisions not journaled in " + m_file.string() + ": " + std::strerror(error));
    }
    return false;
}

bool DecisionJournal::clear()
{
    std::lock_guard lock(m_mutex);
    if (m_fd.valid()) {
        if (::ftruncate(m_fd.get(), 0) != 0)
            return false;
        m_size = 0;
        return true;
    }
    // Never opened in this run: the file, if any, is what an earlier run left.
    UniqueFd fd(::open(m_file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    if (!fd.valid())
        return errno == ENOENT;
    return ::ftruncate(fd.get(), 0) == 0;
}

DecisionJournal::Contents DecisionJournal::read(const std::filesystem::path& file)
{
    Contents contents;
    const auto text = readFile(file);
    if (!text)
        return contents;
    std::size_t start = 0;
    while (start < text->size()) {
        const auto end = text->find('\n', start);
        // A last line without its end was cut short by a crash: its decision's answer never left.
        if (end == std::string::npos) {
            ++contents.unreadLines;
            break;
        }
        const std::string_view line(text->data() + start, end - start);
        start = end + 1;
        if (line.empty())
            continue;
        const auto json = parseJson(line);
        if (!json || !json->is_object()) {
            ++contents.unreadLines;
            continue;
        }
        if (const auto counted = json->find("counted"); counted != json->end()) {
            std::vector<std::string> ids;
            if (readJson(*counted, ids))
                contents.counted.insert(ids.begin(), ids.end());
            else
                ++contents.unreadLines;
            continue;
        }
        if (const auto counting = json->find("counting"); counting != json->end()) {
            Counting marked;
            const auto file = json->find("file");
            const auto after = json->find("after");
            // Only a plain name: the line cannot send the fold to a file outside the statistics.
            if (readJson(*counting, marked.ids) && file != json->end() && readJson(*file, marked.file)
                && !marked.file.empty() && marked.file.find('/') == std::string::npos && marked.file != "."
                && marked.file != ".." && after != json->end() && readJson(*after, marked.after))
                contents.countings.push_back(std::move(marked));
            else
                ++contents.unreadLines;
            continue;
        }
        Decision decision;
        const auto record = json->find("record");
        if (record == json->end() || !readJson(*record, decision.entry)) {
            ++contents.unreadLines;
            continue;
        }
        if (const auto count = json->find("count"); count != json->end()) {
            std::string name;
            if (readJson(*count, name))
                decision.count = std::move(name);
        }
        contents.decisions.push_back(std::move(decision));
    }
    return contents;
}

std::set<std::string> DecisionJournal::countedIDs(const Contents& contents, const std::filesystem::path& statsFolder)
{
    std::set<std::string> counted = contents.counted;
    // The same ids may be marked more than once (a write that failed, then its retry): one write
    // that went in is enough.
    for (const Counting& counting : contents.countings) {
        if (StatsLog::holds(statsFolder / counting.file, counting.after))
            counted.insert(counting.ids.begin(), counting.ids.end());
    }
    return counted;
}

std::string DecisionJournal::title(CVDecision decision)
{
    switch (decision) {
    case CVDecision::allow:
        return "Allowed once";
    case CVDecision::deny:
        return "Approval denied";
    case CVDecision::ask:
        return "Deferred to terminal";
    case CVDecision::alwaysAllow:
        return "Allowed with persistent rule";
    case CVDecision::bypass:
        return "Allowed with session bypass";
    }
    return "Deferred to terminal";
}

std::optional<std::string> DecisionJournal::counter(CVDecision decision)
{
    switch (agentBehavior(decision)) {
    case CVAgentBehavior::allow:
        return "approved";
    case CVAgentBehavior::deny:
        return "denied";
    case CVAgentBehavior::ask:
        break;
    }
    return std::nullopt;
}

} // namespace corvelle
