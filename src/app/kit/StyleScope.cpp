/*
 * Stores a style's raw value as a dynamic property on a QObject. Looking up a style walks the
 * parent chain to the first property that parses as a style, falling back to classic.
 */
#include "app/kit/StyleScope.h"

#include <QObject>
#include <QVariant>
#include <QWidget>

namespace corvelle::StyleScope
{
namespace
{

constexpr const char* kProperty = "cvInterfaceStyle";

void repaint(QObject* scope)
{
    // Only widgets are repainted; a scope that is a plain QObject just gets the property.
    if (auto* widget = qobject_cast<QWidget*>(scope))
        widget->update();
}

} // namespace

void set(QObject* scope, CVInterfaceStyle style)
{
    if (!scope)
        return;
    scope->setProperty(kProperty, style.rawValue());
    repaint(scope);
}

void clear(QObject* scope)
{
    if (!scope)
        return;
    // An invalid QVariant removes the dynamic property, so of() skips this object afterwards.
    scope->setProperty(kProperty, QVariant());
    repaint(scope);
}

CVInterfaceStyle of(const QObject* object)
{
    for (const QObject* current = object; current; current = current->parent()) {
        const QVariant value = current->property(kProperty);
        if (!value.isValid())
            continue;
        // An unrecognised name does not end the walk: the search goes on to the parents.
        if (const auto style = CVInterfaceStyle::fromRawValue(value.toString()))
            return *style;
    }
    return CVInterfaceStyle::classic;
}

} // namespace corvelle::StyleScope
