#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QComboBox;
class QLabel;
class QSlider;

namespace corvelle
{

class InterfaceStylePicker;
class SecondsField;
class SectionCard;

/// The panel's look and place: the interface style, the text scale and width of the expanded
/// panel, the screen that carries it, and how long a hover-opened panel stays up.
class DisplayPane final : public QWidget
{
    Q_OBJECT
public:
    /// The text-scale choices of the "Content size" menu, in menu order.
    struct ScaleChoice
    {
        QString title;
        double value;
    };
    static const std::vector<ScaleChoice>& scaleChoices();

    /// `screenID` and `dwell` are what the screen menu and the dwell slider start from (the stored
    /// "notchDisplayID" and "dwellSeconds").
    DisplayPane(QString screenID, double dwell, QWidget* parent = nullptr);

    /// What the panel-width field stores for a number typed: 420…1000.
    static int clampedPanelWidth(int typed);
    /// The dwell as the slider's label shows it: "5.0s", "12.5s".
    static QString dwellText(double seconds);

private:
    // The cards the constructor builds, top to bottom.
    SectionCard* buildStyleCard();
    SectionCard* buildSizeCard();
    SectionCard* buildScreenCard(const QString& screenID);
    SectionCard* buildBehaviorCard(double dwell);
    void showStoredScale();

    InterfaceStylePicker* m_picker = nullptr;
    QComboBox* m_contentSize = nullptr;
    SecondsField* m_panelWidth = nullptr;
    QComboBox* m_screen = nullptr;
    QSlider* m_dwell = nullptr;
    QLabel* m_dwellLabel = nullptr;
};

} // namespace corvelle
