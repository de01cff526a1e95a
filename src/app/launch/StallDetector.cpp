#include "app/launch/StallDetector.h"

#include "core/base/Log.h"
#include "core/base/SerialQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QTimer>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace corvelle
{

namespace
{

QString describe(const char* className, int type)
{
    if (!className)
        return QStringLiteral("-");
    const char* typeName = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    const QString event = typeName ? QString::fromLatin1(typeName) : QString::number(type);
    return event + QStringLiteral(" to ") + QString::fromLatin1(className);
}

} // namespace

std::optional<StallDetector::Options> StallDetector::optionsFromEnvironment()
{
    const QByteArray value = qgetenv("CORVELLE_STALL_MS").trimmed();
    if (value.isEmpty())
        return std::nullopt;
    bool ok = false;
    const int ms = value.toInt(&ok);
    if (!ok || ms <= 0) {
        logLine("CORVELLE_STALL_MS must be a whole number of milliseconds above 0; stall detector off");
        return std::nullopt;
    }
    return Options{std::chrono::milliseconds(ms), qEnvironmentVariable("CORVELLE_STALL_LOG")};
}

std::unique_ptr<StallDetector> StallDetector::startFromEnvironment()
{
    auto options = optionsFromEnvironment();
    if (!options)
        return nullptr;
    return std::make_unique<StallDetector>(std::move(*options));
}

StallDetector::Stall
StallDetector::measure(const Sample& previous, const Sample& now, std::chrono::milliseconds interval)
{
    constexpr qint64 kNsPerMs = 1000 * 1000;
    const qint64 lateNs = std::max<qint64>(0, now.wallNs - previous.wallNs - interval.count() * kNsPerMs);
    Stall stall;
    stall.lateMs = lateNs / kNsPerMs;
    if (!previous.runQueueNs || !now.runQueueNs) {
        stall.ownMs = stall.lateMs;
        return stall;
    }
    const qint64 waitNs = std::clamp<qint64>(*now.runQueueNs - *previous.runQueueNs, 0, lateNs);
    stall.runQueueMs = waitNs / kNsPerMs;
    stall.ownMs = (lateNs - waitNs) / kNsPerMs;
    return stall;
}

std::optional<qint64> StallDetector::runQueueWait(std::string_view schedstat)
{
    // "<on CPU ns> <waiting ns> <time slices>\n"
    qint64 fields[3] = {};
    const char* at = schedstat.data();
    const char* const end = at + schedstat.size();
    for (qint64& field : fields) {
        while (at < end && *at == ' ')
            ++at;
        const auto [next, error] = std::from_chars(at, end, field);
        if (error != std::errc() || field < 0)
            return std::nullopt;
        at = next;
    }
    if (at != end && *at != '\n')
        return std::nullopt;
    return fields[1];
}

StallDetector::ThreadClock::ThreadClock()
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", static_cast<int>(::gettid()));
    m_schedstat = ::open(path, O_RDONLY | O_CLOEXEC);
    // A kernel without scheduler statistics gives a file that does not read as them.
    if (m_schedstat >= 0 && !sample().runQueueNs) {
        ::close(m_schedstat);
        m_schedstat = -1;
    }
}

StallDetector::ThreadClock::~ThreadClock()
{
    if (m_schedstat >= 0)
        ::close(m_schedstat);
}

StallDetector::Sample StallDetector::ThreadClock::sample() const
{
    Sample sample;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    sample.wallNs = qint64(now.tv_sec) * 1000 * 1000 * 1000 + now.tv_nsec;
    if (m_schedstat < 0)
        return sample;
    // The thread's own procfs entry: made by the kernel on the read, never waiting for a disk.
    char text[96];
    const ssize_t read = ::pread(m_schedstat, text, sizeof text, 0);
    if (read > 0)
        sample.runQueueNs = runQueueWait(std::string_view(text, static_cast<size_t>(read)));
    return sample;
}

std::chrono::milliseconds StallDetector::probeInterval(std::chrono::milliseconds threshold)
{
    return std::clamp(threshold / 4, std::chrono::milliseconds(5), std::chrono::milliseconds(50));
}

StallDetector::StallDetector(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_interval(probeInterval(m_options.threshold))
{
    if (!m_options.logPath.isEmpty())
        m_writer = std::make_unique<SerialQueue>();
    m_clock.start();
    m_lastProbe = m_threadClock.sample();
    auto* probe = new QTimer(this);
    probe->setTimerType(Qt::PreciseTimer);
    probe->setInterval(m_interval);
    connect(probe, &QTimer::timeout, this, &StallDetector::onProbe);
    probe->start();
    // An application's event filter sees only the deliveries to objects of the GUI thread, on
    // the GUI thread: nothing of the detector is touched from another.
    QCoreApplication::instance()->installEventFilter(this);
    logLine("stall detector on: GUI-thread stalls over " + std::to_string(m_options.threshold.count())
            + " ms are logged"
            + (m_threadClock.seesRunQueue() ? ", each with the time it waited for a CPU"
                                            : "; no scheduler statistics, so waits for a CPU count as stalls"));
}

StallDetector::~StallDetector()
{
    // The filter goes with the object; the writer's destructor writes what is still queued.
}

bool StallDetector::eventFilter(QObject* receiver, QEvent* event)
{
    onDelivery(receiver, event);
    return false; // the event is delivered as usual
}

void StallDetector::onDelivery(QObject* receiver, QEvent* event)
{
    const qint64 now = m_clock.elapsed();
    if (m_lastDelivery >= 0 && now - m_lastDelivery > m_worstPause) {
        m_worstPause = now - m_lastDelivery;
        m_worstClass = m_lastClass;
        m_worstType = m_lastType;
    }
    m_lastDelivery = now;
    // The class name lives as long as the program; the receiver may not.
    m_lastClass = receiver ? receiver->metaObject()->className() : nullptr;
    m_lastType = event ? static_cast<int>(event->type()) : 0;
}

void StallDetector::onProbe()
{
    const Sample now = m_threadClock.sample();
    const Stall stall = measure(m_lastProbe, now, m_interval);
    m_lastProbe = now;
    if (stall.ownMs > m_longest.ownMs || (stall.ownMs == m_longest.ownMs && stall.lateMs > m_longest.lateMs))
        m_longest = stall;
    if (stall.lateMs > m_options.threshold.count()) {
        // A pause that holds most of the lateness is the stall; shorter ones were ordinary work
        // split over several events, and then nothing is named.
        const bool known = 2 * m_worstPause >= stall.lateMs;
        report(stall, known ? describe(m_worstClass, m_worstType) : QStringLiteral("-"));
    }
    // This probe's own delivery began the new period.
    m_worstPause = -1;
    m_worstClass = nullptr;
}

void StallDetector::report(const Stall& stall, const QString& what)
{
    const std::string waited = stall.runQueueMs ? std::to_string(*stall.runQueueMs) + " ms of it waiting for a CPU"
                                                : std::string("wait for a CPU unknown");
    logLine("GUI thread stalled " + std::to_string(stall.lateMs) + " ms (" + waited + ", " + std::to_string(stall.ownMs)
            + " ms its own) in " + what.toStdString());
    if (!m_writer)
        return;
    const QByteArray line = QByteArray::number(stall.lateMs) + '\t'
                            + (stall.runQueueMs ? QByteArray::number(*stall.runQueueMs) : QByteArray("-")) + '\t'
                            + QByteArray::number(stall.ownMs) + '\t' + what.toUtf8() + '\n';
    m_writer->async([path = m_options.logPath.toLocal8Bit(), line] {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        // One write per line keeps lines whole when several processes share the file.
        [[maybe_unused]] const ssize_t written = ::write(fd, line.constData(), static_cast<size_t>(line.size()));
        ::close(fd);
    });
}

} // namespace corvelle
