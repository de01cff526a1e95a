#include "app/services/AlertPresenter.h"

#include "core/base/Log.h"
#include "core/base/OwningThread.h"

namespace corvelle
{
namespace
{

// Until the application puts its message boxes in place (and in programs that show no windows)
// an alert is written to the log and counts as dismissed, so no caller acts on a choice the
// user never made.
class LoggedAlerts final : public AlertPresenter
{
public:
    int present(const AlertSpec& alert) override
    {
        logLine("alert not shown (no window to show it in): " + alert.message.toStdString());
        return -1;
    }
};

AlertPresenter* g_shared = nullptr;

} // namespace

AlertPresenter::~AlertPresenter() = default;

AlertPresenter& AlertPresenter::shared()
{
    OwningThread::checkMainThread("AlertPresenter::shared");
    static LoggedAlerts logged;
    return g_shared ? *g_shared : logged;
}

void AlertPresenter::setShared(AlertPresenter* presenter)
{
    OwningThread::checkMainThread("AlertPresenter::setShared");
    g_shared = presenter;
}

} // namespace corvelle
