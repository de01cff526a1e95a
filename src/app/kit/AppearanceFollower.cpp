#include "app/kit/AppearanceFollower.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"

#include <QWidget>

namespace corvelle::AppearanceFollower
{

const QStringList& keys()
{
    static const QStringList all{CVSettings::contentScale.key, CVSettings::interfaceStyle.key};
    return all;
}

void follow(QWidget* widget)
{
    if (!widget)
        return;
    CVSettings::followAll(widget, [widget](const QString& key) {
        if (!keys().contains(key))
            return;
        // Text sizes, and with them size hints, may have changed as well as colours.
        widget->updateGeometry();
        widget->update();
    });
}

} // namespace corvelle::AppearanceFollower
