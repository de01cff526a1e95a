#include "core/records/DecisionJournal.h"

#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/base/Log.h"
#include "core/base/RegularFile.h"
#include "core/base/SerialQueue.h"
#include "core/records/UnsavedRecords.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvelle
{

DecisionJournal::Kept DecisionJournal::Kept::decision(std::string id, std::string text, bool countWritten)
{
    Kept kept;
    kept.id = std::move(id);
    kept.text = std::move(text);
    kept.countWritten = countWritten;
    return kept;
}

DecisionJournal::DecisionJournal(std::filesystem::path file, std::shared_ptr<UnsavedRecords> unsaved)
    : m_file(std::move(file))
    , m_unsaved(std::move(unsaved))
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

std::list<DecisionJournal::Kept>::iterator DecisionJournal::keepLocked(Kept kept)
{
    if (!kept.id.empty()) {
        if (const auto found = m_byID.find(kept.id); found != m_byID.end())
            return found->second;
    }
    m_kept.push_back(std::move(kept));
    const auto at = std::prev(m_kept.end());
    if (!at->id.empty())
        m_byID.emplace(at->id, at);
    return at;
}

void DecisionJournal::record(const ActivityTimelineEntry& entry,
                             std::optional<std::string> count,
                             std::function<void()> then)
{
    // Kept at once, on the deciding thread: whatever the timeline or the statistics say of it
    // from now on finds it.
    Kept kept = Kept::decision(entry.id(), line(entry, count), !count.has_value());
    {
        std::lock_guard keeping(m_keptMutex);
        keepLocked(std::move(kept));
    }
    m_worker->async([this, id = entry.id(), then = std::move(then)] {
        {
            std::lock_guard lock(m_mutex);
            std::optional<std::list<Kept>::iterator> found;
            {
                std::lock_guard kept(m_keptMutex);
                if (const auto at = m_byID.find(id); at != m_byID.end())
                    found = at->second;
            }
            // Gone: what it says is elsewhere already; written: a cut back took it along.
            if (found && !(*found)->written)
                (void)writeLocked(**found);
        }
        if (then)
            then();
    });
}

bool DecisionJournal::recordNow(const ActivityTimelineEntry& entry, const std::optional<std::string>& count)
{
    Kept decision = Kept::decision(entry.id(), line(entry, count), !count.has_value());
    std::lock_guard lock(m_mutex);
    std::list<Kept>::iterator kept;
    {
        std::lock_guard keeping(m_keptMutex);
        kept = keepLocked(std::move(decision));
    }
    return kept->written || writeLocked(*kept);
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
    Kept mark;
    mark.text = dumpJson(line) + "\n";
    mark.marks = ids;
    std::lock_guard lock(m_mutex);
    std::list<Kept>::iterator kept;
    {
        std::lock_guard keeping(m_keptMutex);
        kept = keepLocked(std::move(mark));
    }
    return writeLocked(*kept);
}

void DecisionJournal::sync()
{
    m_worker->sync([] {});
}

void DecisionJournal::inTimeline(const std::string& id)
{
    std::lock_guard kept(m_keptMutex);
    m_taken[id] = ++m_mark;
}

std::uint64_t DecisionJournal::timelineMark()
{
    std::lock_guard kept(m_keptMutex);
    return m_mark;
}

void DecisionJournal::timelineSaved(std::uint64_t mark)
{
    std::lock_guard lock(m_mutex);
    {
        std::lock_guard kept(m_keptMutex);
        for (auto it = m_taken.begin(); it != m_taken.end();) {
            if (it->second > mark) {
                ++it;
                continue;
            }
            if (const auto found = m_byID.find(it->first); found != m_byID.end())
                found->second->inTimeline = true;
            it = m_taken.erase(it);
        }
    }
    dropDoneLocked();
}

void DecisionJournal::counted(const std::vector<std::string>& ids)
{
    std::lock_guard lock(m_mutex);
    {
        std::lock_guard kept(m_keptMutex);
        for (const auto& id : ids)
            if (const auto found = m_byID.find(id); found != m_byID.end())
                found->second->countWritten = true;
    }
    dropDoneLocked();
}

void DecisionJournal::keepFolded(const std::filesystem::path& file,
                                 const std::vector<std::string>& ids,
                                 const std::vector<bool>& counts,
                                 bool inTimeline,
                                 bool remove)
{
    if (ids.empty())
        return;
    std::lock_guard lock(m_mutex);
    if (remove)
        m_folded = file;
    {
        std::lock_guard keeping(m_keptMutex);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (m_byID.count(ids[i]))
                continue;
            Kept kept = Kept::decision(ids[i], {}, !(i < counts.size() && counts[i]));
            kept.written = true;
            kept.inTimeline = inTimeline;
            kept.folded = true;
            keepLocked(std::move(kept));
            ++m_foldedKept;
        }
    }
    dropDoneLocked();
}

void DecisionJournal::retry()
{
    std::lock_guard lock(m_mutex);
    if (!openLocked()) {
        toldLocked(*m_lastError);
        return;
    }
    // The lines a failed write left only in memory follow what the file holds, in their order.
    std::vector<std::list<Kept>::iterator> unwritten;
    {
        std::lock_guard kept(m_keptMutex);
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
            if (!it->written && !it->folded)
                unwritten.push_back(it);
    }
    for (const auto& kept : unwritten) {
        if (!appendLocked(*kept)) {
            toldLocked(*m_lastError);
            return;
        }
    }
    m_behind = false;
    toldLocked({});
}

bool DecisionJournal::holdsEverything()
{
    std::lock_guard lock(m_mutex);
    std::lock_guard kept(m_keptMutex);
    return !m_behind && std::all_of(m_kept.begin(), m_kept.end(), [](const Kept& kept) { return kept.written; });
}

std::size_t DecisionJournal::keptLines()
{
    std::lock_guard kept(m_keptMutex);
    return m_kept.size();
}

std::uint64_t DecisionJournal::fileSize()
{
    std::lock_guard lock(m_mutex);
    return static_cast<std::uint64_t>(m_size);
}

void DecisionJournal::toldLocked(const Result<void>& outcome)
{
    const bool failing = !outcome;
    if (failing && !m_failing)
        logLine("decisions not journaled in " + m_file.string() + ": " + outcome.error().message
                + " (kept in memory until the timeline and the statistics are saved)");
    else if (!failing && m_failing)
        logLine("decisions journaled again in " + m_file.string());
    m_failing = failing;
    if (m_unsaved)
        m_unsaved->tried(name(), outcome, m_file);
}

bool DecisionJournal::openLocked()
{
    if (m_fd.valid())
        return true;
    auto opened = RegularFile::openOwn(m_file, O_RDWR | O_APPEND | O_CREAT, 0600);
    if (!opened) {
        m_lastError = opened.error();
        return false;
    }
    RegularFile file = std::move(opened).value();
    off_t size = static_cast<off_t>(file.size);
    // A crash in the middle of a line left it without its end: end it, so that the next line
    // starts a line of its own and the fold keeps the cut one aside. Only the last byte is read.
    if (size > 0) {
        char last = '\n';
        if (::pread(file.fd.get(), &last, 1, size - 1) != 1) {
            m_lastError = Error{errno, "cannot read " + m_file.string() + ": " + std::strerror(errno)};
            return false;
        }
        if (last != '\n') {
            if (::write(file.fd.get(), "\n", 1) != 1) {
                m_lastError = Error{errno ? errno : ENOSPC, "cannot write " + m_file.string()};
                return false;
            }
            ++size;
        }
    }
    struct stat info
    {
    };
    if (::fstat(file.fd.get(), &info) != 0) {
        m_lastError = Error{errno, "cannot read " + m_file.string() + ": " + std::strerror(errno)};
        return false;
    }
    // Lines this run did not write (an earlier run's file that could not be set aside, or one
    // put in its place): never cut back in this run, the next start folds them.
    if (size > 0 && !(info.st_ino == m_knownFile.first && info.st_dev == m_knownFile.second && size == m_size))
        m_foreign = true;
    m_knownFile = {info.st_ino, info.st_dev};
    m_fd = std::move(file.fd);
    m_size = size;
    return true;
}

bool DecisionJournal::appendLocked(Kept& kept)
{
    if (!openLocked())
        return false;
    const ssize_t written = ::write(m_fd.get(), kept.text.data(), kept.text.size());
    if (written == static_cast<ssize_t>(kept.text.size())) {
        m_size += written;
        kept.written = true;
        return true;
    }
    const int code = written < 0 ? errno : ENOSPC;
    m_lastError = Error{code, "cannot write " + m_file.string() + ": " + std::strerror(code)};
    // Half a line would swallow the next one: take it back.
    if (written > 0 && ::ftruncate(m_fd.get(), m_size) != 0)
        m_fd = UniqueFd();
    return false;
}

bool DecisionJournal::writeLocked(Kept& kept)
{
    // Behind, the file lacks earlier lines: `retry` writes them all, in their order, first.
    if (m_behind)
        return false;
    if (appendLocked(kept)) {
        if (m_failing)
            toldLocked({});
        return true;
    }
    m_behind = true;
    toldLocked(*m_lastError);
    return false;
}

// Replaces the file with the lines kept now: a temporary beside it, renamed over it. Only over
// the very file this journal has open: a link or a pipe put there meanwhile is not replaced.
bool DecisionJournal::rewriteLocked(const std::string& text)
{
    std::string name;
    auto created = createTemporaryBeside(m_file, name);
    if (!created) {
        m_lastError = created.error();
        return false;
    }
    UniqueFd fd = std::move(created).value();
    const auto fail = [&](int code, const std::string& what) {
        m_lastError = Error{code, what + " " + m_file.string() + ": " + std::strerror(code)};
        ::unlink(name.c_str());
        return false;
    };
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(fd.get(), text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return fail(written < 0 ? errno : ENOSPC, "cannot write");
        done += static_cast<std::size_t>(written);
    }
    struct stat open
    {
    };
    struct stat named
    {
    };
    if (!m_fd.valid() || ::fstat(m_fd.get(), &open) != 0 || ::lstat(m_file.c_str(), &named) != 0
        || open.st_ino != named.st_ino || open.st_dev != named.st_dev) {
        m_fd = UniqueFd();
        return fail(ESTALE, "cannot replace");
    }
    if (::fcntl(fd.get(), F_SETFL, O_APPEND) != 0 || ::rename(name.c_str(), m_file.c_str()) != 0)
        return fail(errno, "cannot replace");
    struct stat info
    {
    };
    if (::fstat(fd.get(), &info) == 0)
        m_knownFile = {info.st_ino, info.st_dev};
    m_fd = std::move(fd);
    m_size = static_cast<off_t>(text.size());
    return true;
}

void DecisionJournal::dropDoneLocked()
{
    bool dropped = false;
    bool empty = true;
    std::string text;
    std::vector<std::list<Kept>::iterator> rewritten;
    {
        std::lock_guard kept(m_keptMutex);
        const auto done = [](const Kept& kept) { return !kept.id.empty() && kept.inTimeline && kept.countWritten; };
        for (auto it = m_kept.begin(); it != m_kept.end();) {
            if (!done(*it)) {
                ++it;
                continue;
            }
            if (it->folded)
                --m_foldedKept;
            m_byID.erase(it->id);
            it = m_kept.erase(it);
            dropped = true;
        }
        // A mark goes with the last of the decisions it names.
        for (auto it = m_kept.begin(); it != m_kept.end();) {
            const bool named =
                it->id.empty() && std::any_of(it->marks.begin(), it->marks.end(), [this](const std::string& id) {
                    return m_byID.count(id) > 0;
                });
            if (!it->id.empty() || named) {
                ++it;
                continue;
            }
            it = m_kept.erase(it);
            dropped = true;
        }
        // What a cut back writes: every line kept now, written or still on its way (its writer
        // then finds it written). Lines kept after this are written after the cut.
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
            if (it->folded)
                continue;
            empty = false;
            text += it->text;
            rewritten.push_back(it);
        }
        if (m_folded && m_foldedKept == 0) {
            // Everything the earlier run's file held is elsewhere now.
            if (::unlink(m_folded->c_str()) != 0 && errno != ENOENT)
                logLine("could not remove " + m_folded->string() + ": " + std::strerror(errno));
            m_folded.reset();
        }
    }
    if (!dropped || m_behind || m_foreign || !m_fd.valid())
        return;
    // A crash between the two leaves either the longer file or the shorter: both hold every line
    // still kept.
    if (empty) {
        if (m_size > 0 && ::ftruncate(m_fd.get(), 0) == 0)
            m_size = 0;
        // Opened again for the next line: a file made read-only or put in its place meanwhile
        // is found then, not written through a descriptor that outlived it.
        m_fd = UniqueFd();
        return;
    }
    // Replaced only while it is still a file this user may write.
    if (auto writable = RegularFile::openOwn(m_file, O_WRONLY); !writable) {
        m_lastError = writable.error();
        m_fd = UniqueFd();
        m_behind = true;
        toldLocked(*m_lastError);
        return;
    }
    if (!rewriteLocked(text)) {
        logLine("the decisions journal was not cut back: " + m_lastError->message);
        return;
    }
    // The nodes stay: only a holder of m_mutex drops one.
    for (const auto& it : rewritten)
        it->written = true;
}

namespace
{

// Hands the file's lines, of any length, to `each`; the last without its end too, as cut.
Result<void> eachLine(const std::filesystem::path& file,
                      const std::function<void(std::string_view line, bool ended)>& each)
{
    auto opened = RegularFile::open(file);
    if (!opened) {
        if (opened.error().code == ENOENT)
            return {};
        return opened.error();
    }
    const RegularFile& regular = opened.value();
    std::string pending;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(regular.fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return Error{errno, "cannot read " + file.string() + ": " + std::strerror(errno)};
        }
        if (got == 0)
            break;
        std::string_view chunk(buffer, static_cast<std::size_t>(got));
        while (!chunk.empty()) {
            const auto end = chunk.find('\n');
            if (end == std::string_view::npos) {
                pending.append(chunk);
                break;
            }
            if (pending.empty()) {
                each(chunk.substr(0, end), true);
            } else {
                pending.append(chunk.substr(0, end));
                each(pending, true);
                pending.clear();
            }
            chunk.remove_prefix(end + 1);
        }
    }
    if (!pending.empty())
        each(pending, false);
    return {};
}

} // namespace

Result<void> DecisionJournal::scan(const std::filesystem::path& file, const Visitor& visitor)
{
    const auto unread = [&visitor](std::string_view line) {
        if (visitor.unread)
            visitor.unread(line);
    };
    // A reader of one kind of line skips the others unread: lines of marks are told by their
    // key's name, which no decision line holds outside a string (where its quotes are escaped).
    const bool marks = visitor.counting || visitor.counted;
    const bool decisions = static_cast<bool>(visitor.decision);
    return eachLine(file, [&](std::string_view line, bool ended) {
        if (line.empty())
            return;
        const bool marked =
            line.find("\"counting\"") != std::string_view::npos || line.find("\"counted\"") != std::string_view::npos;
        if (marked ? !marks : !decisions)
            return;
        // A last line without its end was cut short by a crash: its decision's answer never left.
        if (!ended) {
            unread(line);
            return;
        }
        const auto json = parseJson(line);
        if (!json || !json->is_object()) {
            unread(line);
            return;
        }
        if (const auto counted = json->find("counted"); counted != json->end()) {
            std::vector<std::string> ids;
            if (readJson(*counted, ids)) {
                if (visitor.counted)
                    visitor.counted(std::move(ids));
            } else {
                unread(line);
            }
            return;
        }
        if (const auto counting = json->find("counting"); counting != json->end()) {
            Counting marked;
            const auto file = json->find("file");
            const auto after = json->find("after");
            // Only a plain name: the line cannot send the fold to a file outside the statistics.
            if (readJson(*counting, marked.ids) && file != json->end() && readJson(*file, marked.file)
                && !marked.file.empty() && marked.file.find('/') == std::string::npos && marked.file != "."
                && marked.file != ".." && after != json->end() && readJson(*after, marked.after)) {
                if (visitor.counting)
                    visitor.counting(std::move(marked));
            } else {
                unread(line);
            }
            return;
        }
        Decision decision;
        const auto record = json->find("record");
        if (record == json->end() || !readJson(*record, decision.entry)) {
            unread(line);
            return;
        }
        if (const auto count = json->find("count"); count != json->end()) {
            std::string name;
            if (readJson(*count, name))
                decision.count = std::move(name);
        }
        if (visitor.decision)
            visitor.decision(std::move(decision));
    });
}

DecisionJournal::Contents DecisionJournal::read(const std::filesystem::path& file)
{
    Contents contents;
    Visitor visitor;
    visitor.decision = [&](Decision decision) { contents.decisions.push_back(std::move(decision)); };
    visitor.counting = [&](Counting counting) { contents.countings.push_back(std::move(counting)); };
    visitor.counted = [&](std::vector<std::string> ids) { contents.counted.insert(ids.begin(), ids.end()); };
    visitor.unread = [&](std::string_view) { ++contents.unreadLines; };
    (void)scan(file, visitor);
    return contents;
}

std::set<std::string> DecisionJournal::countedIDs(const std::vector<Counting>& countings,
                                                  std::set<std::string> counted,
                                                  const std::filesystem::path& statsFolder)
{
    // The same ids may be marked more than once (a write that failed, then its retry): one write
    // that went in is enough.
    for (const Counting& counting : countings) {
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
