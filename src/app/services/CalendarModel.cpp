#include "app/services/CalendarModel.h"

#include "core/base/Scheduler.h"

#include <QDateTime>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>

namespace corvelle
{

CalendarModel::CalendarModel(CalendarSource& source, Scheduler& clock, QObject* parent)
    : QObject(parent)
    , m_source(source)
    , m_clock(clock)
{
}

void CalendarModel::load()
{
    using Authorization = CalendarSource::Authorization;
    switch (m_source.authorization()) {
    case Authorization::notDetermined: {
        // The answer may come on any thread; it reaches the model through its own thread, and
        // not at all once the model is gone.
        QPointer<CalendarModel> self(this);
        m_source.requestFullAccess([self](bool granted) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, granted] {
                    if (!self)
                        return;
                    self->setDenied(!granted);
                    if (granted)
                        self->fetch();
                },
                Qt::QueuedConnection);
        });
        return;
    }
    case Authorization::fullAccess:
        setDenied(false);
        fetch();
        return;
    case Authorization::writeOnly:
    case Authorization::restricted:
    case Authorization::denied:
        setDenied(true);
        return;
    }
}

void CalendarModel::fetch()
{
    const double now = m_clock.now();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now * 1000.0));
    const QDateTime dayStart = local.date().startOfDay();
    const QDateTime dayEnd = local.date().addDays(1).startOfDay();
    if (!dayStart.isValid() || !dayEnd.isValid())
        return;
    std::vector<CalendarEvent> kept;
    for (auto& event : m_source.events(dayStart.toMSecsSinceEpoch() / 1000.0, dayEnd.toMSecsSinceEpoch() / 1000.0)) {
        if (event.end > m_clock.now())
            kept.push_back(std::move(event));
    }
    std::stable_sort(
        kept.begin(), kept.end(), [](const CalendarEvent& a, const CalendarEvent& b) { return a.start < b.start; });
    m_events = std::move(kept);
    emit changed();
}

void CalendarModel::setDenied(bool denied)
{
    m_denied = denied;
    emit changed();
}

} // namespace corvelle
