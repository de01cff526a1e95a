/*
 * Clock button of fixed 28-point size that runs its action on click and paints its symbol in the
 * current interface style's timeline colour.
 */
#include "app/kit/SessionTimelineButton.h"

#include "app/kit/CVFont.h"
#include "app/kit/ControlLook.h"
#include "app/kit/SymbolIcon.h"

#include <QPainter>

namespace corvelle
{

SessionTimelineButton::SessionTimelineButton(std::function<void()> action, QWidget* parent)
    : PressFeedbackButton(parent)
{
    setToolTip(QStringLiteral("Activity timeline"));
    setAccessibleName(QStringLiteral("Activity timeline for this session"));
    setFixedSize(28, 28);
    runOnClick(std::move(action));
}

QSize SessionTimelineButton::sizeHint() const
{
    // Kept equal to the fixed size set in the constructor, so a layout that asks for a hint gets
    // the same square.
    return {28, 28};
}

void SessionTimelineButton::paintContent(QPainter& painter)
{
    SymbolIcon::paint(painter,
                      rect(),
                      QStringLiteral("clock.arrow.circlepath"),
                      CVFont::uiSpec(11, QFont::Medium).size,
                      ControlLook::timelineSymbol(CVInterfaceStyle::current()));
}

} // namespace corvelle
