/*
 * Merges agent hook plans, asks for confirmation and writes the result. `applyOne` forwards to
 * `apply`, which calls `merged` and then asks either the scripted `Confirm` stored by `setConfirm`
 * or the review dialog. Nothing is written until that answer is true.
 */
#include "app/shell/HookConnectionReview.h"

#include "app/shell/HookReviewDialog.h"

#include <map>

namespace corvelle::HookConnectionReview
{

namespace
{

Confirm& confirmOverride()
{
    // Empty until `setConfirm` stores one; an empty value makes `apply` show the dialog.
    static Confirm confirm;
    return confirm;
}

} // namespace

Result<HookChangePlan> merged(const std::vector<HookChangePlan>& plans)
{
    std::string names;
    bool connecting = true;
    std::vector<std::string> events;
    std::vector<HookChangePlan::FileChange> changes;
    // Maps each file path to the index of its first change in `changes`, so that later plans
    // touching the same file are checked against it.
    std::map<std::filesystem::path, std::size_t> firstChange;
    for (const HookChangePlan& plan : plans) {
        if (!names.empty())
            names += ", ";
        names += plan.agentName();
        connecting = connecting && plan.connecting();
        for (const std::string& event : plan.events())
            events.push_back(plan.agentName() + ": " + event);
        for (const HookChangePlan::FileChange& change : plan.changes()) {
            // `emplace` keeps the existing entry on a duplicate path, so `kept` points at the
            // first plan's change for that file.
            const auto [kept, added] = firstChange.emplace(change.url, changes.size());
            if (added) {
                changes.push_back(change);
                continue;
            }
            const HookChangePlan::FileChange& first = changes[kept->second];
            // Any difference in before or after content stops the whole merge with an error for
            // that path; identical repeats are dropped.
            if (first.before != change.before || first.after != change.after)
                return HookChangePlan::ChangeError::changedSinceReview(change.url.string()).toError();
        }
    }
    return HookChangePlan(names, connecting, std::move(events), std::move(changes));
}

Result<bool> apply(const std::vector<HookChangePlan>& plans)
{
    // Returns before merging, so no dialog is shown for no plans.
    if (plans.empty())
        return false;
    auto plan = merged(plans);
    if (!plan)
        return plan.error();
    const Confirm& scripted = confirmOverride();
    const bool confirmed = scripted ? scripted(plan.value()) : HookReviewDialog::ask(plan.value());
    if (!confirmed)
        return false;
    if (auto written = plan.value().apply(); !written)
        return written.error();
    return true;
}

Result<bool> applyOne(const Result<HookChangePlan>& plan)
{
    if (!plan)
        return plan.error();
    return apply({plan.value()});
}

void setConfirm(Confirm confirm)
{
    confirmOverride() = std::move(confirm);
}

} // namespace corvelle::HookConnectionReview
