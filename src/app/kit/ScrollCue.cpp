#include "app/kit/ScrollCue.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QScrollBar>

#include <algorithm>

namespace corvelle
{

namespace
{

// The cue among the area's children (it has no meta-object of its own to find it by).
const ScrollCue* cueOf(const QAbstractScrollArea* area)
{
    if (!area)
        return nullptr;
    for (const QObject* child : area->children())
        if (const auto* cue = dynamic_cast<const ScrollCue*>(child))
            return cue;
    return nullptr;
}

} // namespace

bool ScrollCue::shows(const QAbstractScrollArea* area, bool ScrollCue::*edge)
{
    const ScrollCue* cue = cueOf(area);
    return cue && cue->*edge && cue->m_effect->isEnabled();
}

void ScrollCue::attach(QAbstractScrollArea* area)
{
    if (!area || cueOf(area))
        return;
    // Setting the cue's effect deletes any other the viewport holds, under whoever still uses it.
    Q_ASSERT_X(!area->viewport()->graphicsEffect(), "ScrollCue::attach", "the viewport already has an effect");
    new ScrollCue(area);
}

bool ScrollCue::showsBelow(const QAbstractScrollArea* area)
{
    return shows(area, &ScrollCue::m_below);
}

bool ScrollCue::showsAbove(const QAbstractScrollArea* area)
{
    return shows(area, &ScrollCue::m_above);
}

bool ScrollCue::showsRight(const QAbstractScrollArea* area)
{
    return shows(area, &ScrollCue::m_right);
}

bool ScrollCue::showsLeft(const QAbstractScrollArea* area)
{
    return shows(area, &ScrollCue::m_left);
}

ScrollCue::ScrollCue(QAbstractScrollArea* area)
    : QObject(area)
    , m_area(area)
    , m_viewport(area->viewport())
    , m_effect(new QGraphicsOpacityEffect(area->viewport()))
{
    m_effect->setOpacity(1.0);
    m_effect->setEnabled(false);
    area->viewport()->setGraphicsEffect(m_effect);
    area->viewport()->installEventFilter(this);
    QScrollBar* bar = area->verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, &ScrollCue::refresh);
    connect(bar, &QScrollBar::rangeChanged, this, &ScrollCue::refresh);
    QScrollBar* across = area->horizontalScrollBar();
    connect(across, &QScrollBar::valueChanged, this, &ScrollCue::refresh);
    connect(across, &QScrollBar::rangeChanged, this, &ScrollCue::refresh);
    refresh();
}

bool ScrollCue::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && watched == m_viewport)
        refresh();
    return QObject::eventFilter(watched, event);
}

void ScrollCue::refresh()
{
    const QScrollBar* bar = m_area->verticalScrollBar();
    const QScrollBar* across = m_area->horizontalScrollBar();
    m_above = bar->value() > bar->minimum();
    m_below = bar->value() < bar->maximum();
    m_left = across->value() > across->minimum();
    m_right = across->value() < across->maximum();
    // One direction fades: sideways when the content is wider than the area, else up and down.
    const bool sideways = m_left || m_right;
    if (sideways)
        m_above = m_below = false;
    const int length = sideways ? m_area->viewport()->width() : m_area->viewport()->height();
    const bool start = sideways ? m_left : m_above;
    const bool end = sideways ? m_right : m_below;
    // Without anything to fade the effect stays off: drawing through it costs an offscreen pass.
    if ((!start && !end) || length <= 0) {
        m_effect->setEnabled(false);
        return;
    }
    const double fade = std::min(double(kFade), length / 3.0) / length;
    QLinearGradient mask(0, 0, sideways ? length : 0, sideways ? 0 : length);
    mask.setColorAt(0, start ? Qt::transparent : Qt::black);
    mask.setColorAt(fade, Qt::black);
    mask.setColorAt(1 - fade, Qt::black);
    mask.setColorAt(1, end ? Qt::transparent : Qt::black);
    m_effect->setOpacityMask(mask);
    m_effect->setEnabled(true);
}

} // namespace corvelle
