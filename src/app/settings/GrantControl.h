#pragma once

#include <QString>
#include <QWidget>

namespace corvelle
{

/// The control of a global-shortcuts row: the "Granted" mark while shortcuts work in any
/// application, otherwise nothing. Linux has no permission a user could grant here (an X server
/// lets a client take keys, Wayland does not), so there is no button. The owner polls
/// and shows the outcome with `showGranted`.
class GrantControl final : public QWidget
{
public:
    explicit GrantControl(QWidget* parent = nullptr);

    /// Shows the mark when `granted`, else nothing.
    void showGranted(bool granted);

    /// What the row says: where the global shortcuts work on this desktop.
    static QString caption(bool granted);

    /// The note under the key rows: how keys with and without modifiers reach Corvelle on this
    /// desktop. It says the same as `caption` about whether keys are taken from other programs.
    static QString keysNote(bool granted);

private:
    QWidget* m_mark = nullptr;
};

} // namespace corvelle
