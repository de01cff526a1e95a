#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace corvelle
{

class HookChangePlan;

/// The modal review of a merged change plan: what it does, the plan's review text in a
/// monospaced plain-text view, and the buttons that apply it or cancel. Escape cancels.
class HookReviewDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit HookReviewDialog(const HookChangePlan& plan, QWidget* parent = nullptr);

    /// Shows the dialog for `plan` and waits; true when the user chose to apply.
    static bool ask(const HookChangePlan& plan);

    QLabel* message() const
    {
        return m_message;
    }
    QPlainTextEdit* text() const
    {
        return m_text;
    }
    QPushButton* applyButton() const
    {
        return m_apply;
    }

private:
    QLabel* m_message = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QPushButton* m_apply = nullptr;
};

} // namespace corvelle
