#pragma once

#include <QDialog>

namespace corvelle
{

class HookChangePlan;

/// The modal review of a merged change plan: what it does, the plan's review text in a
/// monospaced read-only view (added and removed lines tinted, a wrapped line indented under its
/// own text with its marker at each of its rows), and the buttons that apply it or cancel.
/// Escape cancels.
class HookReviewDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit HookReviewDialog(const HookChangePlan& plan, QWidget* parent = nullptr);

    /// Keeps the dialog inside the screen area `available` leaves it (a short screen): its
    /// review text, which scrolls, gives up the height.
    void fitTo(const QRect& available);

    /// Shows the dialog for `plan` and waits; true when the user chose to apply.
    static bool ask(const HookChangePlan& plan);

    /// The window's title: the plan's agents and the file it changes (the first text file, the
    /// home folder written "~"), how many more it changes, and "Corvelle". Hidden characters in
    /// names and paths are drawn as their marks.
    static QString titleFor(const HookChangePlan& plan);
};

} // namespace corvelle
