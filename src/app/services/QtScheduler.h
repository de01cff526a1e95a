#pragma once

#include "core/base/Scheduler.h"

#include <QObject>

namespace corvelle
{

/// Runs delayed and repeating work on the event loop of the thread that owns it (the GUI
/// thread in the application), on the system clock.
class QtScheduler final : public QObject, public Scheduler
{
    Q_OBJECT
public:
    explicit QtScheduler(QObject* parent = nullptr);

    double now() const override;
    TaskHandle after(double delaySeconds, std::function<void()> task) override;
    TaskHandle every(double intervalSeconds, std::function<void()> task) override;
};

} // namespace corvelle
