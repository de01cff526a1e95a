/*
 * Implements Scheduler with Qt timers owned by this object; each returned TaskHandle shares a flag
 * with the queued work, which checks it before running.
 */
#include "app/services/QtScheduler.h"

#include "core/base/Dates.h"

#include <QTimer>

#include <cmath>

namespace corvelle
{
namespace
{

// 0.25 s gives 250 ms; zero, negative, NaN or infinite give 0, a run on the next event-loop pass;
// the 2e9 cap keeps the product inside int.
int toMilliseconds(double seconds)
{
    if (!std::isfinite(seconds) || seconds <= 0)
        return 0;
    return static_cast<int>(std::min(seconds * 1000.0, 2.0e9));
}

} // namespace

QtScheduler::QtScheduler(QObject* parent)
    : QObject(parent)
{
}

double QtScheduler::now() const
{
    return nowUnix();
}

TaskHandle QtScheduler::after(double delaySeconds, std::function<void()> task)
{
    auto cancelled = std::make_shared<bool>(false);
    QTimer::singleShot(toMilliseconds(delaySeconds), Qt::PreciseTimer, this, [cancelled, task = std::move(task)] {
        if (!*cancelled)
            task();
    });
    return TaskHandle(cancelled);
}

TaskHandle QtScheduler::every(double intervalSeconds, std::function<void()> task)
{
    auto cancelled = std::make_shared<bool>(false);
    auto* timer = new QTimer(this);
    timer->setInterval(std::max(1, toMilliseconds(intervalSeconds)));
    connect(timer, &QTimer::timeout, this, [timer, cancelled, task = std::move(task)] {
        // A cancelled repeating timer is stopped and deleted at its next tick, not when the flag
        // is set.
        if (*cancelled) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        task();
    });
    timer->start();
    return TaskHandle(cancelled);
}

} // namespace corvelle
