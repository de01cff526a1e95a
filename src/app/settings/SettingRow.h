#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace corvelle
{

/// One row of a settings card: the label with its optional caption on the left, the optional
/// control on the right, and a faint divider below when `divider` is set.
class SettingRow final : public QWidget
{
    Q_OBJECT
public:
    SettingRow(QString label,
               std::optional<QString> caption,
               bool divider,
               QWidget* control = nullptr,
               QWidget* parent = nullptr);

    /// Replaces the caption; none hides it.
    void setCaption(std::optional<QString> caption);

    QLabel* label() const
    {
        return m_label;
    }
    QLabel* caption() const
    {
        return m_caption;
    }
    QWidget* control() const
    {
        return m_control;
    }
    bool hasDivider() const
    {
        return m_divider;
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    /// Whether the row is the bottom of the card that holds it.
    bool endsCard() const;

    QLabel* m_label = nullptr;
    QLabel* m_caption = nullptr;
    QWidget* m_control = nullptr;
    bool m_divider = false;
};

} // namespace corvelle
