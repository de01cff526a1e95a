/*
 * Builds the Display settings pane as four cards stacked in a card column: style, size, screen and
 * dwell, in that order. Each control writes its CVSettings entry only when the user acts on it,
 * and takes that setting's key as its object name. The content-size menu refills itself whenever
 * the stored scale changes. The screen menu and the dwell slider start from the constructor's
 * arguments and are not refilled afterwards.
 */
#include "app/settings/DisplayPane.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/InterfaceStylePicker.h"
#include "app/kit/PlainText.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/settings/PaneControls.h"
#include "app/settings/SecondsField.h"
#include "app/settings/SectionCard.h"
#include "app/settings/SettingRow.h"
#include "app/settings/SettingsLook.h"
#include "platform/ScreenProvider.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvelle
{

namespace
{

// Bounds for clampedPanelWidth, in pixels.
constexpr int kMinimumPanelWidth = 420;
constexpr int kMaximumPanelWidth = 1000;
// The dwell range in seconds; at two steps a second the slider runs from 4 to 30.
constexpr double kMinimumDwell = 2;
constexpr double kMaximumDwell = 15;
// The slider moves in half seconds.
constexpr int kStepsPerSecond = 2;

} // namespace

const std::vector<DisplayPane::ScaleChoice>& DisplayPane::scaleChoices()
{
    // Built once, on the first call, and shared by every caller.
    static const std::vector<ScaleChoice> choices{
        {QStringLiteral("90%"), 0.9},
        {QStringLiteral("100%"), 1.0},
        {QStringLiteral("110%"), 1.1},
        {QStringLiteral("125%"), 1.25},
        {QStringLiteral("150%"), 1.5},
    };
    return choices;
}

DisplayPane::DisplayPane(QString screenID, double dwell, QWidget* parent)
    : QWidget(parent)
{
    QVBoxLayout* cards = PaneControls::cardColumn(this);
    cards->addWidget(buildStyleCard());
    cards->addWidget(buildSizeCard());
    cards->addWidget(buildScreenCard(screenID));
    cards->addWidget(buildBehaviorCard(dwell));
}

SectionCard* DisplayPane::buildStyleCard()
{
    auto* style = new SectionCard(QStringLiteral("Interface style"),
                                  QStringLiteral("Sample sessions above. Pick a style to update the panel immediately. "
                                                 "Classic keeps the original look."),
                                  this);
    auto* pickerBox = new QWidget;
    auto* pickerInset = new QVBoxLayout(pickerBox);
    pickerInset->setContentsMargins(12, 12, 12, 12);
    m_picker = new InterfaceStylePicker(pickerBox);
    m_picker->setObjectName(CVSettings::interfaceStyle.key);
    pickerInset->addWidget(m_picker);
    style->addRow(pickerBox);
    return style;
}

SectionCard* DisplayPane::buildSizeCard()
{
    auto* size =
        new SectionCard(QStringLiteral("Size"),
                        QStringLiteral("Everything in the panel scales together \u2014 text, pills and the mono "
                                       "blocks."),
                        this);
    // The menu starts empty; showStoredScale fills it from the choices and the stored scale.
    m_contentSize = PaneControls::popUp({}, 92);
    m_contentSize->setObjectName(CVSettings::contentScale.key);
    showStoredScale();
    // itemData holds each entry's value, so picking the stray entry writes back the scale that was
    // already stored.
    connect(m_contentSize, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            CVSettings::contentScale.set(m_contentSize->itemData(index).toDouble());
    });
    // The menu shows the stored scale whenever it changes, wherever it was changed.
    CVSettings::contentScale.follow(m_contentSize, [this] { showStoredScale(); });
    size->addRow(new SettingRow(QStringLiteral("Content size"),
                                QStringLiteral("Larger text in the panel. 100% is the default."),
                                true,
                                m_contentSize));
    // The callback clamps what was typed, stores it, and returns what is now stored: typing 300
    // stores 420.
    m_panelWidth = PaneControls::storedSecondsField(CVSettings::panelWidth(), 62, QStringLiteral("px"), [](int typed) {
        CVSettings::panelWidth.set(clampedPanelWidth(typed));
        return CVSettings::panelWidth();
    });
    m_panelWidth->setObjectName(CVSettings::panelWidth.key);
    size->addRow(new SettingRow(QStringLiteral("Panel width"),
                                QStringLiteral("How wide the expanded panel gets, in pixels."),
                                false,
                                m_panelWidth));
    return size;
}

SectionCard* DisplayPane::buildScreenCard(const QString& screenID)
{
    auto* notch = new SectionCard(QStringLiteral("Screen"),
                                  QStringLiteral("If the chosen display is unplugged, the panel falls back to the "
                                                 "primary screen."),
                                  this);
    m_screen = PaneControls::popUp({}, 178);
    m_screen->setObjectName(CVSettings::notchDisplayID.key);
    // "Primary screen" has an empty value, which holds matches only against an empty stored ID.
    QList<ChoiceMenu::Entry> screens{{QStringLiteral("Primary screen"), QString()}};
    // Each attached screen is listed with its display ID as both title and value.
    for (const ScreenInfo& screen : ScreenProvider::current().screens())
        screens.append({screen.displayID, screen.displayID});
    // A stored screen that is not attached is listed as itself; the stored value stays.
    PaneControls::fill(m_screen, ChoiceMenu::of(screens, screenID, ChoiceMenu::unattachedScreen(screenID)));
    // The stored ID is written only when the user picks an entry.
    connect(m_screen, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            CVSettings::notchDisplayID.set(m_screen->itemData(index).toString());
    });
    notch->addRow(new SettingRow(
        QStringLiteral("Display"), QStringLiteral("Which screen the panel appears on."), false, m_screen));
    return notch;
}

SectionCard* DisplayPane::buildBehaviorCard(double dwell)
{
    auto* behavior = new SectionCard(QStringLiteral("Behavior"), std::nullopt, this);
    auto* dwellControl = new QWidget;
    auto* dwellRow = new QHBoxLayout(dwellControl);
    dwellRow->setContentsMargins(0, 0, 0, 0);
    dwellRow->setSpacing(8);
    m_dwell = new QSlider(Qt::Horizontal, dwellControl);
    m_dwell->setObjectName(CVSettings::dwellSeconds.key);
    // Steps are half seconds: 2 s gives 4 and 15 s gives 30.
    m_dwell->setRange(static_cast<int>(kMinimumDwell * kStepsPerSecond),
                      static_cast<int>(kMaximumDwell * kStepsPerSecond));
    m_dwell->setSingleStep(1);
    m_dwell->setPageStep(1);
    PaneControls::sizeWithText(m_dwell, 132);
    // The start value is clamped and then rounded to the nearest step: 7.3 s gives 14.6, which
    // rounds to 15 steps (7.5 s), and 20 s is clamped to 30 steps.
    m_dwell->setValue(static_cast<int>(std::lround(std::clamp(dwell, kMinimumDwell, kMaximumDwell) * kStepsPerSecond)));
    dwellRow->addWidget(m_dwell);
    m_dwellLabel =
        plainLabel(dwellText(dwell), CVFont::mono(11, QFont::Medium), SettingsLook::secondaryText(), dwellControl);
    m_dwellLabel->setObjectName(QStringLiteral("dwellLabel"));
    // 38 points, or what the longest value needs when the text scale makes it wider: measured as
    // the label draws it (its text rectangle is a point wider than the advance alone).
    m_dwellLabel->setText(dwellText(kMaximumDwell - 0.5));
    // "14.5s" has as many characters as the widest value the slider can give, so its width covers
    // every label.
    const int widest = m_dwellLabel->minimumSizeHint().width();
    m_dwellLabel->setText(dwellText(dwell));
    // A fixed width keeps the slider from shifting as the digits change.
    m_dwellLabel->setFixedWidth(std::max(38, widest));
    m_dwellLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    dwellRow->addWidget(m_dwellLabel);
    const auto writeDwell = [this] {
        // The step count is halved back into seconds: 15 steps are stored as 7.5.
        CVSettings::dwellSeconds.set(static_cast<double>(m_dwell->value()) / kStepsPerSecond);
    };
    // The label follows the drag; the setting is written once the drag or click is over.
    connect(m_dwell, &QSlider::valueChanged, this, [this, writeDwell](int steps) {
        m_dwellLabel->setText(dwellText(static_cast<double>(steps) / kStepsPerSecond));
        // While the slider is being dragged only the label changes; a key press or a click on the
        // track moves it without a drag and writes at once, and sliderReleased writes when a drag
        // ends.
        if (!m_dwell->isSliderDown())
            writeDwell();
    });
    connect(m_dwell, &QSlider::sliderReleased, this, writeDwell);
    behavior->addRow(new SettingRow(QStringLiteral("Hover dwell"),
                                    QStringLiteral("How long a hover-opened panel stays up before collapsing itself. "
                                                   "Cards with a decision waiting ignore this."),
                                    false,
                                    dwellControl));
    return behavior;
}

int DisplayPane::clampedPanelWidth(int typed)
{
    // Examples: 300 becomes 420 and 1200 becomes 1000.
    return std::clamp(typed, kMinimumPanelWidth, kMaximumPanelWidth);
}

QString DisplayPane::dwellText(double seconds)
{
    // Always one decimal place: 5 gives "5.0s".
    return QString::number(seconds, 'f', 1) + QLatin1Char('s');
}

void DisplayPane::showStoredScale()
{
    // The entries are rebuilt on every call, so each fill replaces the whole menu.
    QList<ChoiceMenu::Entry> choices;
    for (const ScaleChoice& choice : scaleChoices())
        choices.append({choice.title, choice.value});
    // A scale the menu does not offer shows as the size it gives, which the kit keeps in range.
    const double stored = CVSettings::contentScale();
    PaneControls::fill(m_contentSize,
                       ChoiceMenu::of(choices, stored, ChoiceMenu::percent(CVFont::contentScaleFactor(stored))));
}

} // namespace corvelle
