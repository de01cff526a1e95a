#include "app/services/CalendarModel.h"

#include "core/base/Scheduler.h"
#include "platform/GuiThread.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>
#include <memory>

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
        // The answer may come on any thread; it reaches the model on the GUI thread, and not at
        // all once the model is gone (the guard is read there only).
        QPointer<CalendarModel> self(this);
        m_source.requestFullAccess([self](bool granted) {
            GuiThread::post([self, granted] {
                if (!self)
                    return;
                self->setDenied(!granted);
                if (granted)
                    self->fetch();
            });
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
    case Authorization::unavailable:
        // Nothing to ask and nothing to read: the card says so, with no button.
        m_unavailable = true;
        m_denied = false;
        m_events.clear();
        emit changed();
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
    const double start = dayStart.toMSecsSinceEpoch() / 1000.0;
    const double end = dayEnd.toMSecsSinceEpoch() / 1000.0;
    if (!m_source.readsSlowly()) {
        apply(m_source.events(start, end));
        return;
    }
    // A store that does not answer is not asked again and again each time the page shows.
    if (m_reads > 0)
        return;
    // The source outlives the model, and the read touches nothing else of it.
    CalendarSource* source = &m_source;
    const QPointer<CalendarModel> self(this);
    const bool started = m_work.run([source, start, end, self]() -> BackgroundWork::Apply {
        auto events = std::make_shared<std::vector<CalendarEvent>>(source->events(start, end));
        return [self, events] {
            if (self)
                self->read(std::move(*events));
        };
    });
    if (started)
        ++m_reads;
}

void CalendarModel::read(std::vector<CalendarEvent> events)
{
    --m_reads;
    // The read itself may have found that there is no store here.
    if (m_source.authorization() == CalendarSource::Authorization::unavailable) {
        load();
        return;
    }
    apply(std::move(events));
}

void CalendarModel::apply(std::vector<CalendarEvent> events)
{
    std::vector<CalendarEvent> kept;
    for (auto& event : events) {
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
    m_unavailable = false;
    m_denied = denied;
    emit changed();
}

} // namespace corvelle
