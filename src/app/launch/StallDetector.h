#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

class QEvent;

namespace corvelle
{

class SerialQueue;

/// Measures how late the GUI thread's event loop runs a short repeating probe and logs every
/// stall over a threshold, naming the event whose delivery the stall happened in when it can.
///
/// A late probe is not always the thread's own doing: on a busy machine a thread that is ready
/// may wait on the scheduler's run queue for a CPU. At each probe the detector reads the thread's
/// scheduler statistics (its total run-queue wait, from procfs, through a descriptor opened once),
/// and each stall is told as its lateness, the run-queue wait within it, and the lateness less
/// that wait: the time the thread ran or was blocked, i.e. really did not serve its loop. Where
/// the kernel keeps no such statistics the wait is unknown and the whole lateness is the thread's.
///
/// Off unless `CORVELLE_STALL_MS=<threshold in ms>` is set: then nothing is created and nothing
/// runs. Every stall whose lateness passes the threshold is logged. With
/// `CORVELLE_STALL_LOG=<path>` each is also appended to that file as one line,
/// `<lateness ms>\t<run-queue wait ms, or - when unknown>\t<own ms>\t<what was running, or ->`;
/// the file is written on a worker of its own.
class StallDetector final : public QObject
{
    Q_OBJECT

public:
    /// The GUI thread's clocks at one probe: monotonic time, and its total time spent waiting on
    /// a run queue when the kernel says.
    struct Sample
    {
        qint64 wallNs = 0;
        std::optional<qint64> runQueueNs;
    };
    /// One probe period's lateness, split into the run-queue wait within it and the rest.
    struct Stall
    {
        qint64 lateMs = 0;
        std::optional<qint64> runQueueMs; // none when the kernel keeps no statistics
        qint64 ownMs = 0;                 // lateness less the run-queue wait
    };
    /// The stall of the period from `previous` to `now` of a probe due every `interval`. The
    /// run-queue wait counted is at most the lateness: a wait inside the idle part of the period
    /// made nothing late.
    static Stall measure(const Sample& previous, const Sample& now, std::chrono::milliseconds interval);
    /// The run-queue wait in nanoseconds from the text of a thread's `schedstat` ("<on CPU ns>
    /// <waiting ns> <time slices>"); none when the text is not that.
    static std::optional<qint64> runQueueWait(std::string_view schedstat);
    /// Reads the clocks of the thread that made it; `sample` neither allocates nor blocks.
    class ThreadClock
    {
    public:
        ThreadClock();
        ~ThreadClock();
        ThreadClock(const ThreadClock&) = delete;
        ThreadClock& operator=(const ThreadClock&) = delete;
        Sample sample() const;
        /// Whether the run-queue wait is read: the kernel keeps scheduler statistics.
        bool seesRunQueue() const
        {
            return m_schedstat >= 0;
        }

    private:
        int m_schedstat = -1;
    };

    /// The threshold and log file the environment asks for; none when the detector is off.
    struct Options
    {
        std::chrono::milliseconds threshold{0};
        QString logPath;
    };
    static std::optional<Options> optionsFromEnvironment();

    /// A running detector when the environment turns it on, else null.
    static std::unique_ptr<StallDetector> startFromEnvironment();

    /// Starts probing the event loop of the calling thread, which must be the GUI thread, and
    /// watches the deliveries there as the application's event filter.
    explicit StallDetector(Options options, QObject* parent = nullptr);
    ~StallDetector() override;

    /// The stall with the longest own time seen so far, whether or not it passed the threshold.
    Stall longestStall() const
    {
        return m_longest;
    }

    /// The probe's period: short against the threshold, so a stall is measured to within it.
    static std::chrono::milliseconds probeInterval(std::chrono::milliseconds threshold);

private:
    void onProbe();
    bool eventFilter(QObject* receiver, QEvent* event) override;
    void onDelivery(QObject* receiver, QEvent* event);
    void report(const Stall& stall, const QString& what);

    Options m_options;
    std::chrono::milliseconds m_interval;
    QElapsedTimer m_clock;
    ThreadClock m_threadClock;
    Sample m_lastProbe;
    Stall m_longest;
    // The delivery that began last, and the one followed by the longest pause in this probe period:
    // when the probe comes late, that pause is the stall and that delivery is what ran in it.
    qint64 m_lastDelivery = -1;
    const char* m_lastClass = nullptr;
    int m_lastType = 0;
    qint64 m_worstPause = -1;
    const char* m_worstClass = nullptr;
    int m_worstType = 0;
    std::unique_ptr<SerialQueue> m_writer;
};

} // namespace corvelle
