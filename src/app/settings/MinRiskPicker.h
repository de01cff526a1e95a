#pragma once

#include <QString>
#include <QWidget>

class QComboBox;

namespace corvelle
{

/// The approval threshold: which permission requests reach the notch ("notchMinRisk"). Starts
/// from the stored value ("low" when absent); a stored value that is none of the three shows no
/// choice until the user picks one. Writes only when the user changes the choice.
class MinRiskPicker final : public QWidget
{
    Q_OBJECT
public:
    explicit MinRiskPicker(QWidget* parent = nullptr);

    /// The choices' stored values, in menu order.
    static const QStringList& values();

    QString value() const
    {
        return m_value;
    }

private:
    QString m_value;
    QComboBox* m_menu = nullptr;
};

} // namespace corvelle
