#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QEvent;

namespace corvelle
{

class SerialQueue;

/// Measures how late the GUI thread's event loop runs a short repeating probe and logs every
/// stall over a threshold, naming the event whose delivery the stall happened in when it can.
///
/// Off unless `CORVELLE_STALL_MS=<threshold in ms>` is set: then nothing is created and nothing
/// runs. With `CORVELLE_STALL_LOG=<path>` each stall is also appended to that file as one line,
/// `<ms>\t<what was running, or ->`; the file is written on a worker of its own.
class StallDetector final : public QObject
{
    Q_OBJECT

public:
    /// The threshold and log file the environment asks for; none when the detector is off.
    struct Options
    {
        std::chrono::milliseconds threshold{0};
        QString logPath;
    };
    static std::optional<Options> optionsFromEnvironment();

    /// A running detector when the environment turns it on, else null.
    static std::unique_ptr<StallDetector> startFromEnvironment();

    /// Starts probing the event loop of the calling thread, which must be the GUI thread.
    explicit StallDetector(Options options, QObject* parent = nullptr);
    ~StallDetector() override;

    /// The longest stall seen so far, whether or not it passed the threshold.
    std::chrono::milliseconds longestStall() const
    {
        return m_longest;
    }

    /// The probe's period: short against the threshold, so a stall is measured to within it.
    static std::chrono::milliseconds probeInterval(std::chrono::milliseconds threshold);

private:
    void onProbe();
    void onDelivery(QObject* receiver, QEvent* event);
    static bool deliveryCallback(void** data);
    void report(qint64 ms, const QString& what);

    Options m_options;
    std::chrono::milliseconds m_interval;
    QElapsedTimer m_clock;
    qint64 m_lastProbe = 0;
    std::chrono::milliseconds m_longest{0};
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
