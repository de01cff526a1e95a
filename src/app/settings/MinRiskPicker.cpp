/*
 * Builds the threshold pop-up from the three stored values and their titles, selects the stored
 * value, and writes "notchMinRisk" each time the user picks an entry.
 */
#include "app/settings/MinRiskPicker.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/settings/PaneControls.h"

#include <QComboBox>
#include <QHBoxLayout>

namespace corvelle
{

MinRiskPicker::MinRiskPicker(QWidget* parent)
    : QWidget(parent)
    , m_value(CVSettings::notchMinRisk())
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_menu = PaneControls::popUp({}, 178, this);
    m_menu->setObjectName(QStringLiteral("menu"));
    const QStringList titles{
        QStringLiteral("All permissions"), QStringLiteral("Medium + high risk"), QStringLiteral("High risk only")};
    QList<ChoiceMenu::Entry> choices;
    // The titles and values() are paired by index, so the two lists must keep the same length and
    // order.
    for (qsizetype i = 0; i < values().size(); ++i)
        choices.append({titles.at(i), values().at(i)});
    // fill blocks the menu's signals while it adds entries and selects one, so showing the stored
    // value here writes nothing back.
    PaneControls::fill(m_menu, ChoiceMenu::of(choices, m_value, ChoiceMenu::unknownValue(m_value)));
    connect(m_menu, &QComboBox::currentIndexChanged, this, [this](int index) {
        // An index of -1 means no entry is chosen, and it is ignored so that no empty value is
        // stored.
        if (index < 0)
            return;
        m_value = m_menu->itemData(index).toString();
        CVSettings::notchMinRisk.set(m_value);
    });
    row->addWidget(m_menu);
}

const QStringList& MinRiskPicker::values()
{
    static const QStringList kValues{QStringLiteral("low"), QStringLiteral("medium"), QStringLiteral("high")};
    return kValues;
}

} // namespace corvelle
