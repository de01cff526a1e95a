#pragma once

#include <QString>
#include <QWidget>

class QComboBox;
class QSlider;

namespace corvelle
{

class CVToggle;

/// The Sound pane: alert sounds on or off, the tone theme and the volume. A change of theme or
/// volume is stored and then previewed with the "done" tone, which the player plays only while
/// sounds are on, in what was just stored.
class SoundPane final : public QWidget
{
    Q_OBJECT
public:
    explicit SoundPane(QWidget* parent = nullptr);

    /// The theme choices' stored values, in menu order.
    static const QStringList& themes();

    double volume() const
    {
        return m_volume;
    }
    QString theme() const
    {
        return m_theme;
    }
    CVToggle* soundAlerts() const
    {
        return m_enabled;
    }
    QComboBox* themeMenu() const
    {
        return m_themeMenu;
    }
    QSlider* volumeSlider() const
    {
        return m_volumeSlider;
    }

private:
    /// Stores the volume and previews it: once per drag (at release) or per click or key step.
    void volumeEdited();

    double m_volume;
    QString m_theme;
    CVToggle* m_enabled = nullptr;
    QComboBox* m_themeMenu = nullptr;
    QSlider* m_volumeSlider = nullptr;
};

} // namespace corvelle
