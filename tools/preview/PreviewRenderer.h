#pragma once

#include "app/kit/PreviewRegistry.h"

#include <QDir>
#include <QImage>
#include <QJsonObject>
#include <QString>

class QWidget;

#include <memory>
#include <optional>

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
    /// fixture is unusable or the view cannot be built.
    std::optional<QImage>
    render(const PreviewRegistry::View& view, const QJsonObject& fixture, double scale, QString* error) const;

    /// The view built from `fixture`, sized as `render` sizes it, shown offscreen and settled;
    /// none, with `error` set, when it cannot be built. The layout check looks at it as it is.
    std::unique_ptr<QWidget> build(const PreviewRegistry::View& view, const QJsonObject& fixture, QString* error) const;

private:
    bool applySettings(const QJsonObject& fixture, QString* error) const;

    QString m_settingsFolder;
};

} // namespace corvelle
