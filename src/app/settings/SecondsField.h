#pragma once

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;

namespace corvelle
{

/// A whole-number field with its unit after it ("s", "min"). Text that is not a number leaves
/// the last number in place; Return and losing the keyboard write max(number, 0). No upper
/// bound: the caller's `write` clamps further, and the field keeps showing what was typed.
class SecondsField final : public QWidget
{
    Q_OBJECT
public:
    SecondsField(int value, int width, QString unit, std::function<void(int)> write, QWidget* parent = nullptr);

    int value() const
    {
        return m_value;
    }
    /// Shows `value` in place of what was typed: a caller whose `write` clamps shows what it
    /// stored.
    void setValue(int value);
    QLineEdit* field() const
    {
        return m_field;
    }

    /// A whole number in the current locale's format; none for any other text.
    static std::optional<int> parse(const QString& text);
    /// What a commit writes for the number shown.
    static int committed(int value)
    {
        return value < 0 ? 0 : value;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void commit();
    void updateFill();

    int m_value;
    std::function<void(int)> m_write;
    QLineEdit* m_field = nullptr;
    QLabel* m_unit = nullptr;
};

} // namespace corvelle
