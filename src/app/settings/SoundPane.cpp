#include "app/settings/SoundPane.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/SoundManager.h"
#include "app/settings/CVToggle.h"
#include "app/settings/PaneControls.h"
#include "app/settings/SectionCard.h"
#include "app/settings/SettingRow.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>

namespace corvelle
{

SoundPane::SoundPane(QWidget* parent)
    : QWidget(parent)
    , m_volume(CVSettings::soundVolume())
    , m_theme(CVSettings::soundTheme())
{
    QVBoxLayout* column = PaneControls::cardColumn(this);
    auto* alerts =
        new SectionCard(QStringLiteral("Alerts"),
                        QStringLiteral("Custom pack: drop permission / waiting / done (.wav .aiff .mp3 .m4a) "
                                       "into ~/.corvelle/sounds to override the synth tones."),
                        this);

    m_enabled = PaneControls::toggle(CVSettings::soundEnabled);
    // A sound that could not be heard is said on the first row, across the card, where it reads in
    // two lines rather than in a column beside the slider.
    m_alertsRow = new SettingRow(QStringLiteral("Sound alerts"), std::nullopt, true, m_enabled);
    alerts->addRow(m_alertsRow);

    m_themeMenu = PaneControls::popUp({}, 140);
    m_themeMenu->setObjectName(CVSettings::soundTheme.key);
    const QStringList titles{QStringLiteral("Chime"), QStringLiteral("Arcade"), QStringLiteral("Minimal")};
    QList<ChoiceMenu::Entry> choices;
    for (qsizetype i = 0; i < themes().size(); ++i)
        choices.append({titles.at(i), themes().at(i)});
    PaneControls::fill(m_themeMenu, ChoiceMenu::of(choices, m_theme, ChoiceMenu::unknownValue(m_theme)));
    connect(m_themeMenu, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        m_theme = m_themeMenu->itemData(index).toString();
        CVSettings::soundTheme.set(m_theme);
        preview();
    });
    auto* themeRow = new SettingRow(QStringLiteral("Theme"),
                                    QStringLiteral("Three synthesized voices \u2014 no audio files needed."),
                                    true,
                                    m_themeMenu);
    alerts->addRow(themeRow);

    m_volumeSlider = PaneControls::unitSlider(m_volume, 178);
    m_volumeSlider->setObjectName(CVSettings::soundVolume.key);
    connect(m_volumeSlider, &QSlider::valueChanged, this, [this] {
        m_volume = PaneControls::unitValue(m_volumeSlider);
        // A drag ends at the release; a click on the track or a key step ends at once.
        if (!m_volumeSlider->isSliderDown())
            volumeEdited();
    });
    connect(m_volumeSlider, &QSlider::sliderReleased, this, [this] { volumeEdited(); });
    m_volumeRow = new SettingRow(QStringLiteral("Volume"), std::nullopt, false, m_volumeSlider);
    alerts->addRow(m_volumeRow);
    column->addWidget(alerts);

    // The theme and the volume mean nothing while alerts are off: they are dimmed and take no input.
    const auto follow = [themeRow, volumeRow = m_volumeRow](bool on) {
        themeRow->setEnabled(on);
        volumeRow->setEnabled(on);
    };
    follow(m_enabled->isOn());
    connect(m_enabled, &QAbstractButton::toggled, this, follow);
    // Switched off, nothing plays and nothing fails: the note goes with the sounds.
    connect(m_enabled, &QAbstractButton::toggled, this, [this](bool on) { on ? showKnownOutput() : setNote({}); });
    showKnownOutput();
}

void SoundPane::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showKnownOutput();
}

void SoundPane::showKnownOutput()
{
    // What the tray menu says of the audio output, the pane says as soon as it is shown: a sound
    // Corvelle played by itself found nothing to play to.
    // A note already shown stays until the next preview says otherwise.
    if (CVSettings::soundEnabled() && SoundManager::shared().outputMissing())
        setNote(SoundManager::failureLine(SoundManager::Failure::noOutput));
}

const QStringList& SoundPane::themes()
{
    static const QStringList kThemes{QStringLiteral("chime"), QStringLiteral("arcade"), QStringLiteral("minimal")};
    return kThemes;
}

void SoundPane::volumeEdited()
{
    CVSettings::soundVolume.set(m_volume);
    preview();
}

void SoundPane::preview()
{
    setNote({});
    QPointer<SoundPane> self(this);
    SoundManager::shared().preview(CVSound::done, [self](const QString& line) {
        if (self)
            self->setNote(line);
    });
}

void SoundPane::setNote(const QString& line)
{
    // Only a sound that could not be played is reported: the user must see it as a problem.
    m_alertsRow->setCaption(line.isEmpty() ? std::nullopt : std::optional<QString>(line), SettingRow::Tone::warning);
}

QString SoundPane::note() const
{
    return m_alertsRow->caption()->isVisibleTo(this) ? m_alertsRow->caption()->text() : QString();
}

} // namespace corvelle
