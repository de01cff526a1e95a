#pragma once

#include "core/policy/Policy.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

/// The per-folder policies the user keeps in "policies.json" in the data folder.
namespace corvelle::Policies
{

/// The path of "policies.json" under the current home folder.
std::filesystem::path url();

/// The policy wherever no stored policy applies: prefix "" with every flag on.
Policy defaultPolicy();

/// The stored policies; empty when the file is missing or any part of it does not read. A file
/// that exists but does not read is logged once per modification. Costs one attribute lookup
/// while the file is unchanged.
std::vector<Policy> load();

/// The policy that governs `cwd`: among the policies whose prefix (with "~" expanded) is a plain
/// text prefix of `cwd`, the one whose prefix as written is longest, the earliest on a tie; the
/// default policy when none matches or `cwd` is absent. The answer keeps its prefix unexpanded.
Policy policyFor(const std::optional<std::string>& cwd, const std::vector<Policy>& policies);

} // namespace corvelle::Policies
