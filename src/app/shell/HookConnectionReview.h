#pragma once

#include "core/agents/HookChangePlan.h"
#include "core/base/Result.h"

#include <functional>
#include <vector>

namespace corvelle
{

/// The one way a user-started connect or disconnect reaches an agent's files: the plans are
/// merged into one, shown in a modal review, and written only when the user confirms.
namespace HookConnectionReview
{

/// Asks the user about the merged plan; true to write it. The application shows the review
/// dialog; tests put a scripted answer in its place.
using Confirm = std::function<bool(const HookChangePlan& merged)>;

/// The plans as one: agent names joined by ", ", connecting only when every plan connects,
/// events prefixed with their agent's name, and each file changed once. Two plans that disagree
/// about a file's content before or after give the "changed since the preview" error for it.
Result<HookChangePlan> merged(const std::vector<HookChangePlan>& plans);

/// False at once for no plans. Otherwise merges, asks, and writes on confirmation: true when
/// written, false when the user declined, the plan error when merging or writing failed.
Result<bool> apply(const std::vector<HookChangePlan>& plans);

/// A single plan that may not have been built: its error when it was not, else `apply` of it
/// alone.
Result<bool> applyOne(const Result<HookChangePlan>& plan);

/// Replaces the question (a test's scripted answer); empty restores the dialog.
void setConfirm(Confirm confirm);

} // namespace HookConnectionReview

} // namespace corvelle
