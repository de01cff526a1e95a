#pragma once

#include <QString>
#include <QStringList>

namespace corvelle
{

/// One modal alert: a message, a longer text under it, and its buttons, the first being the
/// default one. No buttons means the platform's single "OK".
struct AlertSpec
{
    QString message;
    QString informativeText;
    QStringList buttons;

    bool operator==(const AlertSpec&) const = default;
};

/// Shows modal alerts: message boxes in the application (`MessageBoxAlerts`), a recorder in
/// tests. GUI thread only.
class AlertPresenter
{
public:
    virtual ~AlertPresenter();

    /// Shows `alert` and waits for the user; gives the index of the chosen button (0 for the
    /// single default button), or -1 when the alert was dismissed otherwise.
    virtual int present(const AlertSpec& alert) = 0;

    /// The presenter set last; without one, alerts are logged and answered as dismissed.
    static AlertPresenter& shared();
    /// Replaces the shared presenter (not owned); null goes back to logging.
    static void setShared(AlertPresenter* presenter);
};

} // namespace corvelle
