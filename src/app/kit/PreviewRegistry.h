#pragma once

#include <QJsonObject>
#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace corvelle
{

/// The catalogue of views that the `cv-preview` tool can render to PNG files offscreen.
///
/// A view registers once, with a name and a builder; the builder makes a fresh widget from a
/// fixture, a JSON object that describes what the view shows. Named states are fixtures kept
/// with the view, so `cv-preview --all DIR` renders every one of them. Names are lower case
/// letters, digits and "-" (they become file names: "<view>.<state>.png").
///
/// A fixture may hold "settings", an object of user-defaults values (text, number, flag or list
/// of texts) that the tool stores in a private settings file before building the view, so a
/// state can pin the interface style or the text scale; "width" and "height" fix the widget's
/// size, otherwise it gets its size hint. "screen", an object of "width", "height" and "topBar"
/// (a desktop bar across its top), is the screen a panel or a window opens on. "wholePage" asks a
/// window that scrolls for its whole page, as wide as the window at the fixture's text scale and
/// as tall as the page, not for its size on a screen. "width" and "height" stay the same points
/// at every text scale: a state of a window that grows with its text leaves them out. Every
/// other key belongs to the view.
///
/// Adding previews for a subsystem: write `void registerXxxPreviews(PreviewRegistry&)` beside
/// its views, and call it from the tool's catalogue (tools/preview/Catalog.cpp):
///
///     registry.addView("session-row", "one session row", [](const QJsonObject& fixture) {
///         return std::make_unique<SessionRowPreview>(fixture);
///     });
///     registry.addState("session-row", "waiting", QJsonObject{{"phase", "waiting"}});
class PreviewRegistry
{
public:
    using Builder = std::function<std::unique_ptr<QWidget>(const QJsonObject& fixture)>;

    struct State
    {
        QString name;
        QJsonObject fixture;
    };

    struct View
    {
        QString name;
        QString description;
        Builder build;
        std::vector<State> states;
    };

    /// Adds a view; false (and nothing added) for an invalid or taken name or a missing builder.
    bool addView(const QString& name, const QString& description, Builder build);
    /// Adds a named state to a registered view; false for an unknown view, an invalid or taken
    /// state name.
    bool addState(const QString& view, const QString& state, const QJsonObject& fixture);

    /// The views in registration order.
    const std::vector<View>& views() const;
    const View* view(const QString& name) const;
    /// The fixture of a view's state; null when either is unknown.
    const QJsonObject* state(const QString& view, const QString& state) const;

    /// Whether a text may name a view or a state.
    static bool isValidName(const QString& name);

    /// The free area of the fixture's "screen" (below its bar); empty when the fixture names none.
    static QRect screenArea(const QJsonObject& fixture);
    /// Where the application would fit a window: the fixture's screen area, or a common laptop
    /// desktop (1512 × 982 under a 28-point bar) where the fixture names none.
    static QRect desktopArea(const QJsonObject& fixture);

private:
    std::vector<View> m_views;
};

} // namespace corvelle
