/*
 * Keeps named preview views in registration order, each with named JSON fixture states. `addView`
 * and `addState` refuse invalid or duplicate names, log them and return false. The lookups search
 * linearly and return pointers into `m_views`, which a later `addView` may reallocate. The two
 * area functions read a fixture's "screen" object, and `desktopArea` falls back to a fixed
 * rectangle when that object gives an empty area.
 */
#include "app/kit/PreviewRegistry.h"

#include "core/base/Log.h"

#include <QRegularExpression>
#include <QWidget>

#include <algorithm>

namespace corvelle
{

bool PreviewRegistry::isValidName(const QString& name)
{
    // Names are 1 to 64 characters: a lowercase letter or digit first, then lowercase letters,
    // digits or hyphens. "card-2" passes; "Card" and "-card" are refused.
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9][a-z0-9-]{0,63}$"));
    return pattern.match(name).hasMatch();
}

bool PreviewRegistry::addView(const QString& name, const QString& description, Builder build)
{
    if (!isValidName(name) || !build || view(name)) {
        logLine("preview view not registered: \"" + name.toStdString() + "\"");
        return false;
    }
    m_views.push_back(View{name, description, std::move(build), {}});
    return true;
}

bool PreviewRegistry::addState(const QString& viewName, const QString& stateName, const QJsonObject& fixture)
{
    auto it = std::find_if(m_views.begin(), m_views.end(), [&](const View& v) { return v.name == viewName; });
    // A state needs an existing view, and its name must be unused within that view; the same state
    // name may appear in different views.
    if (it == m_views.end() || !isValidName(stateName) || state(viewName, stateName)) {
        logLine("preview state not registered: \"" + viewName.toStdString() + "." + stateName.toStdString() + "\"");
        return false;
    }
    it->states.push_back(State{stateName, fixture});
    return true;
}

const std::vector<PreviewRegistry::View>& PreviewRegistry::views() const
{
    return m_views;
}

const PreviewRegistry::View* PreviewRegistry::view(const QString& name) const
{
    auto it = std::find_if(m_views.begin(), m_views.end(), [&](const View& v) { return v.name == name; });
    return it == m_views.end() ? nullptr : &*it;
}

const QJsonObject* PreviewRegistry::state(const QString& viewName, const QString& stateName) const
{
    const View* v = view(viewName);
    if (!v)
        return nullptr;
    auto it = std::find_if(v->states.begin(), v->states.end(), [&](const State& s) { return s.name == stateName; });
    return it == v->states.end() ? nullptr : &it->fixture;
}

QRect PreviewRegistry::screenArea(const QJsonObject& fixture)
{
    const QJsonObject screen = fixture.value(QStringLiteral("screen")).toObject();
    // A missing or empty "screen" object gives a null rectangle.
    if (screen.isEmpty())
        return QRect();
    const QRect frame(
        0, 0, screen.value(QStringLiteral("width")).toInt(1512), screen.value(QStringLiteral("height")).toInt(982));
    return frame.adjusted(0, screen.value(QStringLiteral("topBar")).toInt(), 0, 0);
}

QRect PreviewRegistry::desktopArea(const QJsonObject& fixture)
{
    const QRect screen = screenArea(fixture);
    // Any empty area, including a missing screen or a topBar at least as tall as the height, gets
    // the fixed default rectangle.
    return screen.isEmpty() ? QRect(0, 28, 1512, 982 - 28) : screen;
}

} // namespace corvelle
