#pragma once

#include "app/services/AlertPresenter.h"

namespace corvelle
{

/// Alerts as modal warning message boxes, the first button being the default one. The
/// application sets one as the shared presenter for as long as it runs.
class MessageBoxAlerts final : public AlertPresenter
{
public:
    int present(const AlertSpec& alert) override;
};

} // namespace corvelle
