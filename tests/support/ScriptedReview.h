#pragma once

#include "app/shell/HookConnectionReview.h"

#include <string>

namespace corvelle::testing
{

/// Answers every review of a hook change as scripted, for its lifetime, and remembers the
/// questions: how many, the last text shown and whether it was connecting.
class ScriptedReview
{
public:
    explicit ScriptedReview(bool answer)
    {
        HookConnectionReview::setConfirm([this, answer](const HookChangePlan& plan) {
            ++asked;
            shown = plan.reviewText();
            connecting = plan.connecting();
            return answer;
        });
    }
    ~ScriptedReview()
    {
        HookConnectionReview::setConfirm({});
    }
    ScriptedReview(const ScriptedReview&) = delete;
    ScriptedReview& operator=(const ScriptedReview&) = delete;

    int asked = 0;
    std::string shown;
    bool connecting = false;
};

} // namespace corvelle::testing
