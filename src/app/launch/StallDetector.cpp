#include "app/launch/StallDetector.h"

#include "core/base/Log.h"
#include "core/base/SerialQueue.h"

#include <QEvent>
#include <QMetaEnum>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace corvelle
{

namespace
{

StallDetector* g_active = nullptr;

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
    m_lastProbe = m_clock.elapsed();
    auto* probe = new QTimer(this);
    probe->setTimerType(Qt::PreciseTimer);
    probe->setInterval(m_interval);
    connect(probe, &QTimer::timeout, this, &StallDetector::onProbe);
    probe->start();
    // One detector at a time watches deliveries; a second one only probes.
    if (!g_active) {
        g_active = this;
        QInternal::registerCallback(QInternal::EventNotifyCallback, &StallDetector::deliveryCallback);
    }
    logLine("stall detector on: GUI-thread stalls over " + std::to_string(m_options.threshold.count())
            + " ms are logged");
}

StallDetector::~StallDetector()
{
    if (g_active == this) {
        QInternal::unregisterCallback(QInternal::EventNotifyCallback, &StallDetector::deliveryCallback);
        g_active = nullptr;
    }
    // The writer's destructor writes what is still queued.
}

bool StallDetector::deliveryCallback(void** data)
{
    StallDetector* self = g_active;
    if (self && QThread::currentThread() == self->thread())
        self->onDelivery(static_cast<QObject*>(data[0]), static_cast<QEvent*>(data[1]));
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
    const qint64 now = m_clock.elapsed();
    const qint64 late = now - m_lastProbe - m_interval.count();
    m_lastProbe = now;
    if (late > m_longest.count())
        m_longest = std::chrono::milliseconds(late);
    if (late > m_options.threshold.count()) {
        // A pause that holds most of the lateness is the stall; shorter ones were ordinary work
        // split over several events, and then nothing is named.
        const bool known = 2 * m_worstPause >= late;
        report(late, known ? describe(m_worstClass, m_worstType) : QStringLiteral("-"));
    }
    // This probe's own delivery began the new period.
    m_worstPause = -1;
    m_worstClass = nullptr;
}

void StallDetector::report(qint64 ms, const QString& what)
{
    logLine("GUI thread stalled " + std::to_string(ms) + " ms (" + what.toStdString() + ")");
    if (!m_writer)
        return;
    const QByteArray line = QByteArray::number(ms) + '\t' + what.toUtf8() + '\n';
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
