#pragma once

#include "app/kit/PreviewRegistry.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace corvelle
{

/// Renders registered views offscreen. Each rendering starts from a fresh settings file in
/// `settingsFolder` that holds only the fixture's "settings", so no preview ever reads or
/// writes the user's own settings and no state leaks into the next one.
class PreviewRenderer
{
public:
    explicit PreviewRenderer(QString settingsFolder);

    /// The view built from `fixture` at `scale` (1 or 2); none, with `error` set, when the
    /// fixture is unusable or the view cannot be built. `inspect`, when given, sees the shown
    /// widget before it is drawn (tests read what each view says through it).
    std::optional<QImage> render(const PreviewRegistry::View& view,
                                 const QJsonObject& fixture,
                                 double scale,
                                 QString* error,
                                 const std::function<void(QWidget&)>& inspect = {}) const;

    /// The view built from `fixture`, sized as `render` sizes it, shown offscreen and settled;
    /// none, with `error` set, when it cannot be built. The layout check looks at it as it is.
    std::unique_ptr<QWidget> build(const PreviewRegistry::View& view, const QJsonObject& fixture, QString* error) const;

    /// `fixture` drawn in `style` (a style's raw value) and at `textScale`, unless the fixture's
    /// own settings pin them; an empty style or no text scale leaves the fixture's choice.
    static QJsonObject withLook(QJsonObject fixture, const QString& style, std::optional<double> textScale);
    /// Whether the fixture's settings pin the interface style.
    static bool pinsStyle(const QJsonObject& fixture);

private:
    bool applySettings(const QJsonObject& fixture, QString* error) const;

    QString m_settingsFolder;
};

} // namespace corvelle
