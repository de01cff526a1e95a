#pragma once

#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace corvelle
{

/// A titled card of settings rows: the optional title upper-cased above a rounded card that holds
/// the rows, and the optional footnote below it.
class SectionCard final : public QWidget
{
    Q_OBJECT
public:
    /// The corner radius of the card that holds the rows.
    static constexpr double kCornerRadius = 12;

    SectionCard(std::optional<QString> title, std::optional<QString> footnote, QWidget* parent = nullptr);

    /// Appends a row (usually a `SettingRow`) to the card; the card takes it.
    void addRow(QWidget* row);
    /// Removes and deletes every row.
    void clearRows();
    /// Replaces the footnote; none hides it.
    void setFootnote(std::optional<QString> footnote);

    /// The rows' container.
    QWidget* card() const
    {
        return m_card;
    }

private:
    QWidget* m_card = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_footnote = nullptr;
};

} // namespace corvelle
