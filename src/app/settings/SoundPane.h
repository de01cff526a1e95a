#pragma once

#include <QString>
#include <QWidget>

class QComboBox;
class QSlider;

namespace corvelle
{

class CVToggle;
class SettingRow;

/// The Sound pane: alert sounds on or off, the tone theme and the volume. A change of theme or
/// volume is stored and then previewed with the "done" tone, which the player plays only while
/// sounds are on, in what was just stored. A preview that cannot be heard says why under the
/// volume, in one line, until the next preview.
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
    /// The line saying why the last preview, or the last sound played, was not heard; empty when
    /// none is shown.
    QString note() const;
    /// Shows `line` as the preview's failure (previews show the pane with one).
    void setNote(const QString& line);

protected:
    void showEvent(QShowEvent* event) override;

private:
    /// Says there is no audio output when the last sound played found none, as the tray menu does.
    void showKnownOutput();
    /// Stores the volume and previews it: once per drag (at release) or per click or key step.
    void volumeEdited();
    /// Plays the "done" tone in what was just stored.
    void preview();

    double m_volume;
    QString m_theme;
    CVToggle* m_enabled = nullptr;
    QComboBox* m_themeMenu = nullptr;
    QSlider* m_volumeSlider = nullptr;
    SettingRow* m_volumeRow = nullptr;
    SettingRow* m_alertsRow = nullptr;
};

} // namespace corvelle
