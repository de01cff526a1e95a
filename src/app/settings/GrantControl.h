#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

namespace corvelle
{

/// The control of a keyboard-access row: the "Granted" mark while shortcuts work in any
/// application, otherwise a "Grant…" button that asks for the permission. The owner polls the
/// permission and shows the outcome with `showGranted`.
class GrantControl final : public QWidget
{
public:
    /// `request` runs on a click of "Grant…"; the click itself changes nothing here.
    explicit GrantControl(std::function<void()> request, QWidget* parent = nullptr);

    /// Shows the mark when `granted`, else the button.
    void showGranted(bool granted);

    QWidget* mark() const
    {
        return m_mark;
    }
    QPushButton* button() const
    {
        return m_button;
    }

private:
    QWidget* m_mark = nullptr;
    QPushButton* m_button = nullptr;
};

} // namespace corvelle
