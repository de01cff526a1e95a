#pragma once

#include <QWidget>

namespace corvelle
{

/// Whether `widget` or a widget around it was hidden on purpose (a view the panel keeps while
/// collapsed): such a view need not follow the store until it is shown again. A view never shown
/// yet (a test's, a preview's) is not put away.
inline bool putAway(const QWidget* widget)
{
    for (; widget; widget = widget->parentWidget())
        if (widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
            return true;
    return false;
}

} // namespace corvelle
