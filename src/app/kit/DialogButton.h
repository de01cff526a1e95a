#pragma once

#include <QPushButton>

namespace corvelle
{

/// A push button of a dialog window ("Cancel", "Apply changes", "Remove hooks"): its title in the
/// dialogs' button font, with the same room on each side of it whatever the title's length, so a
/// long title is no tighter in its frame than a short one beside it.
class DialogButton final : public QPushButton
{
public:
    explicit DialogButton(const QString& title, QWidget* parent = nullptr);

    /// The room on each side of the title, grown with the text scale.
    static int padding();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

} // namespace corvelle
