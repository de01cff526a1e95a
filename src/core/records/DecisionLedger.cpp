#include "core/records/DecisionLedger.h"

#include "core/base/FileIO.h"
#include "core/base/Log.h"
#include "core/base/RegularFile.h"
#include "core/base/SerialQueue.h"
#include "core/records/DecisionJournal.h"
#include "core/records/UnsavedRecords.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace corvelle
{
namespace
{

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Appends the file `from` to the end of `to`, after ending `to`'s last line if a crash cut it.
// On failure `to` is cut back to what it held.
Result<void> appendFile(const std::filesystem::path& from, const std::filesystem::path& to)
{
    auto out = RegularFile::openOwn(to, O_RDWR | O_APPEND);
    if (!out)
        return out.error();
    auto in = RegularFile::open(from);
    if (!in)
        return in.error();
    const int fd = out.value().fd.get();
    const auto size = static_cast<off_t>(out.value().size);
    const auto failed = [&](int code) -> Result<void> {
        (void)::ftruncate(fd, size);
        return Error{code, "cannot append " + from.string() + " to " + to.string() + ": " + std::strerror(code)};
    };
    char last = '\n';
    if (size > 0 && ::pread(fd, &last, 1, size - 1) != 1)
        return failed(errno);
    if (last != '\n' && !writeAll(fd, "\n", 1))
        return failed(errno ? errno : ENOSPC);
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(in.value().fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return failed(errno);
        if (got == 0)
            break;
        errno = 0;
        if (!writeAll(fd, buffer, static_cast<std::size_t>(got)))
            return failed(errno ? errno : ENOSPC);
    }
    return {};
}

// Moves the earlier run's journal aside for its fold. A file already set aside (a start that
// ended before its fold was written) gets the newer lines appended: folding a line twice adds
// nothing twice. Only a regular file of this user's is moved; whatever else stands at the path
// is left there, and the journal's own open says what it is.
void setAside(const std::filesystem::path& file, const std::filesystem::path& aside)
{
    struct stat info
    {
    };
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
        return;
    if (::lstat(aside.c_str(), &info) != 0 && errno == ENOENT) {
        if (::rename(file.c_str(), aside.c_str()) != 0)
            logLine("could not set the decisions journal aside for its fold: " + std::string(std::strerror(errno)));
        return;
    }
    if (const auto appended = appendFile(file, aside); !appended) {
        logLine("the decisions journal is folded at the next start: " + appended.error().message);
        return;
    }
    if (::unlink(file.c_str()) != 0)
        logLine("could not remove " + file.string() + " after setting it aside: " + std::strerror(errno));
}

// Lines that do not read, appended to the `.bad` file in batches; false once a write failed.
class BadLines
{
public:
    explicit BadLines(std::filesystem::path file)
        : m_file(std::move(file))
    {
    }
    void add(std::string_view line)
    {
        ++m_count;
        m_text.append(line);
        m_text += '\n';
        if (m_text.size() >= (1u << 20))
            flush();
    }
    bool flush()
    {
        if (!m_text.empty() && m_kept) {
            if (const auto written = appendToFile(m_file, m_text); !written) {
                logLine("could not keep the decisions journal's unread lines: " + written.error().message);
                m_kept = false;
            }
        }
        m_text.clear();
        return m_kept;
    }
    std::size_t count() const
    {
        return m_count;
    }

private:
    std::filesystem::path m_file;
    std::string m_text;
    std::size_t m_count = 0;
    bool m_kept = true;
};

} // namespace

struct DecisionLedger::Counts
{
    std::mutex mutex;
    std::vector<StatsLog::Bump> counts;
    /// The journaled decision each count belongs to, in the same order; empty for one that is not.
    std::vector<std::string> recordIDs;
};

DecisionLedger::DecisionLedger(std::filesystem::path dataFolder, bool journal, std::shared_ptr<UnsavedRecords> unsaved)
    : m_folder(std::move(dataFolder))
    , m_unsaved(std::move(unsaved))
    , m_counts(std::make_shared<Counts>())
    , m_journal(journal ? std::make_shared<DecisionJournal>(m_folder / "decisions.journal", m_unsaved) : nullptr)
    , m_writer(std::make_unique<SerialQueue>())
{
}

DecisionLedger::~DecisionLedger()
{
    // The counts queued are written, their marks journaled, before the journal goes.
    m_writer.reset();
}

std::filesystem::path DecisionLedger::asideFile(const std::filesystem::path& journal)
{
    return journal.string() + ".folding";
}

std::filesystem::path DecisionLedger::badFile(const std::filesystem::path& journal)
{
    return journal.string() + ".bad";
}

DecisionLedger::Folded DecisionLedger::fold(const Timeline& timeline)
{
    Folded folded;
    if (!m_journal)
        return folded;
    const auto aside = asideFile(m_journal->file());
    setAside(m_journal->file(), aside);
    struct stat info
    {
    };
    if (::lstat(aside.c_str(), &info) != 0) {
        // Opened now, so that a journal that cannot be written is shown before the first decision.
        m_journal->retry();
        return folded;
    }

    // First the marks, which follow the decisions they count: which counts went in is told by the
    // month files as they are now, before any count of this run is written.
    std::vector<DecisionJournal::Counting> countings;
    std::set<std::string> legacy;
    BadLines bad(badFile(m_journal->file()));
    DecisionJournal::Visitor markReader;
    markReader.unread = [&](std::string_view line) { bad.add(line); };
    markReader.counting = [&](DecisionJournal::Counting counting) { countings.push_back(std::move(counting)); };
    markReader.counted = [&](std::vector<std::string> ids) { legacy.insert(ids.begin(), ids.end()); };
    const auto marks = DecisionJournal::scan(aside, markReader);
    if (!marks) {
        logLine("the decisions journal set aside is not folded: " + marks.error().message);
        m_journal->retry();
        return folded;
    }
    std::set<std::string> counted = DecisionJournal::countedIDs(countings, std::move(legacy), m_folder);
    countings.clear();

    std::vector<std::string> ids;
    std::vector<bool> waiting;
    {
        std::lock_guard lock(m_counts->mutex);
        DecisionJournal::Visitor reader;
        reader.decision = [&](DecisionJournal::Decision decision) {
            ++folded.decisions;
            // A record the timeline holds already is refused by its id.
            if (timeline.take(decision.entry))
                ++folded.added;
            const std::string& id = decision.entry.id();
            const bool counts = decision.count && counted.insert(id).second;
            if (counts) {
                m_counts->counts.push_back({*decision.count, decision.entry.timestamp()});
                m_counts->recordIDs.push_back(id);
                ++folded.recounted;
            }
            ids.push_back(id);
            waiting.push_back(counts);
        };
        reader.unread = [&](std::string_view line) { bad.add(line); };
        (void)DecisionJournal::scan(aside, reader);
    }
    const bool badKept = bad.flush();
    folded.unread = bad.count();
    if (folded.unread > 0)
        logLine(std::to_string(folded.unread) + " lines of the decisions journal did not read; kept in "
                + badFile(m_journal->file()).string());

    // Those that wait for their counts are kept by the journal from here, so that the marks of the
    // counts' writes stay in it as long as the file set aside holds the decisions they name: a
    // crash before it is removed then finds both. Were its unread lines not kept, the file stays
    // for the next start whatever happens.
    if (folded.recounted > 0) {
        std::vector<std::string> recounted;
        {
            std::lock_guard lock(m_counts->mutex);
            recounted = m_counts->recordIDs;
        }
        m_journal->keepFolded(aside, recounted, std::vector<bool>(recounted.size(), true), false, badKept);
        m_writer->sync([&] { writeCounts(*m_counts, *m_unsaved, m_folder, m_journal.get()); });
    }
    const bool saved = timeline.save();
    const bool countsIn = countsWritten();
    if (folded.added > 0 || folded.recounted > 0)
        logLine("recovered " + std::to_string(folded.added) + " decision records and "
                + std::to_string(folded.recounted) + " counts that an interrupted run had not saved");

    // Removed only once the timeline and the statistics hold it all; until then its decisions wait
    // in memory with the rest, and the file goes when the last of them is saved.
    if (!badKept) {
        folded.kept = true;
    } else if (saved && countsIn) {
        if (::unlink(aside.c_str()) != 0 && errno != ENOENT)
            logLine("could not remove " + aside.string() + ": " + std::strerror(errno));
    } else {
        folded.kept = true;
        logLine("the decisions journal set aside is kept until the "
                + std::string(saved ? "statistics are" : "timeline is") + " saved");
        // Not saved: every decision waits for the timeline's next save (which the timeline's mark
        // of each tells); saved, only those whose counts wait are kept, and they are already.
        if (!saved) {
            std::lock_guard lock(m_counts->mutex);
            const std::set<std::string> pending(m_counts->recordIDs.begin(), m_counts->recordIDs.end());
            for (std::size_t i = 0; i < ids.size(); ++i)
                waiting[i] = pending.count(ids[i]) > 0;
            m_journal->keepFolded(aside, ids, waiting, false, true);
        }
    }
    // Opened now, so that a journal that cannot be written is shown before the first decision.
    m_journal->retry();
    return folded;
}

void DecisionLedger::answer(const ActivityTimelineEntry& entry,
                            const std::optional<std::string>& count,
                            std::function<void()> answer)
{
    if (m_journal)
        m_journal->record(entry, count, std::move(answer));
    else if (answer)
        answer();
}

void DecisionLedger::taken(const std::string& id)
{
    if (m_journal)
        m_journal->inTimeline(id);
}

std::uint64_t DecisionLedger::timelineMark() const
{
    return m_journal ? m_journal->timelineMark() : 0;
}

std::function<void()> DecisionLedger::timelineSaved(std::uint64_t mark) const
{
    if (!m_journal)
        return {};
    return [journal = m_journal, mark] { journal->timelineSaved(mark); };
}

void DecisionLedger::count(const std::string& name, double date, const std::string& recordID)
{
    // Each write of a month file costs two flushes to disk. Counts made while one write is
    // still queued join it, so approving a hundred requests writes the file a few times at most.
    bool first = false;
    {
        std::lock_guard lock(m_counts->mutex);
        first = m_counts->counts.empty();
        m_counts->counts.push_back({name, date});
        m_counts->recordIDs.push_back(m_journal ? recordID : std::string());
    }
    if (first)
        writeCounts();
}

void DecisionLedger::writeCounts()
{
    m_writer->async([counts = m_counts, unsaved = m_unsaved, folder = m_folder, journal = m_journal] {
        writeCounts(*counts, *unsaved, folder, journal.get());
    });
}

void DecisionLedger::waitForCounts()
{
    m_writer->sync([] {});
}

bool DecisionLedger::countsWritten() const
{
    std::lock_guard lock(m_counts->mutex);
    return std::all_of(
        m_counts->recordIDs.begin(), m_counts->recordIDs.end(), [](const auto& id) { return id.empty(); });
}

void DecisionLedger::retry()
{
    if (!m_journal)
        return;
    const auto failing = m_unsaved->files();
    if (std::find(failing.begin(), failing.end(), m_journal->name()) != failing.end())
        m_journal->retry();
}

void DecisionLedger::sync()
{
    if (m_journal)
        m_journal->sync();
}

void DecisionLedger::finish(const Timeline& timeline)
{
    sync();
    writeCounts();
    waitForCounts();
    // Once the timeline's save landed, the journal keeps only what the timeline or the statistics
    // could not take: the next start folds it.
    (void)timeline.save();
    // A journal that cannot be written but has nothing left to keep loses nothing by quitting.
    if (m_journal && m_journal->keptLines() == 0)
        m_unsaved->tried(m_journal->name(), {});
}

bool DecisionLedger::journalHoldsUnsaved() const
{
    return m_journal && m_journal->holdsEverything();
}

// Each month file's write is preceded by a journal line naming the decisions it counts and the
// values it leaves, so that a start after a crash at any moment counts each of them exactly once.
// Counts whose write fails stay queued with their ids for the next try, which journals them again.
void DecisionLedger::writeCounts(Counts& queued,
                                 UnsavedRecords& unsaved,
                                 const std::filesystem::path& folder,
                                 DecisionJournal* journal)
{
    std::vector<StatsLog::Bump> counts;
    std::vector<std::string> recordIDs;
    {
        std::lock_guard lock(queued.mutex);
        counts.swap(queued.counts);
        recordIDs.swap(queued.recordIDs);
    }
    if (counts.empty())
        return;
    const auto beforeWrite = [&](const StatsLog::Write& write) {
        std::vector<std::string> ids;
        for (const std::size_t i : write.positions)
            if (!recordIDs[i].empty())
                ids.push_back(recordIDs[i]);
        // Not journaled (a journal that takes no line, told by the journal): written all the
        // same, since a count held back until the journal works again could be lost at quit;
        // only a crash before the next start could then count these again.
        if (journal)
            (void)journal->markCounting(ids, write.file, write.after);
    };
    StatsLog::Unsaved left = StatsLog::bump(counts, folder, beforeWrite);
    std::vector<bool> unwritten(counts.size(), false);
    for (const std::size_t i : left.positions)
        unwritten[i] = true;
    if (left.error) {
        logLine("Corvelle: statistics not saved: " + left.error->message);
        std::vector<std::string> leftIDs;
        for (const std::size_t i : left.positions)
            leftIDs.push_back(recordIDs[i]);
        // Kept for the next try; counts made meanwhile join them.
        std::lock_guard lock(queued.mutex);
        queued.counts.insert(queued.counts.begin(), left.bumps.begin(), left.bumps.end());
        queued.recordIDs.insert(queued.recordIDs.begin(), leftIDs.begin(), leftIDs.end());
    }
    if (journal) {
        std::vector<std::string> written;
        for (std::size_t i = 0; i < counts.size(); ++i)
            if (!unwritten[i] && !recordIDs[i].empty())
                written.push_back(recordIDs[i]);
        journal->counted(written);
    }
    unsaved.tried("statistics", left.error ? Result<void>(*left.error) : Result<void>(), left.file);
}

} // namespace corvelle
