#pragma once

#include "app/services/AlertPresenter.h"

#include <vector>

namespace corvelle::testing
{

/// Records every alert instead of showing it and answers with `answer`. The shared presenter
/// for its lifetime; it can be handed to a view directly too.
class RecordedAlerts final : public AlertPresenter
{
public:
    explicit RecordedAlerts(int answer = 0)
        : answer(answer)
    {
        AlertPresenter::setShared(this);
    }
    ~RecordedAlerts() override
    {
        AlertPresenter::setShared(nullptr);
    }
    RecordedAlerts(const RecordedAlerts&) = delete;
    RecordedAlerts& operator=(const RecordedAlerts&) = delete;

    int present(const AlertSpec& alert) override
    {
        shown.push_back(alert);
        return answer;
    }

    int answer;
    std::vector<AlertSpec> shown;
};

} // namespace corvelle::testing
