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

/// Every flag off: what governs every folder while the user's file cannot be used.
Policy strictPolicy();

/// What "policies.json" holds now.
struct Stored
{
    /// Empty when the file is missing or does not read.
    std::vector<Policy> policies;
    /// Whether something is at the path; false too when the path could not be looked at.
    bool found = false;
    /// Why what is there cannot be used (it does not read, is not JSON, or an item lacks a key or
    /// has a wrong type: one bad item voids the file; or someone but the user could have written
    /// it: see `RegularFile::Writers::user`), in words for the user.
    std::optional<std::string> problem;
    bool operator==(const Stored&) const = default;
};

/// Reads the file. One that exists but cannot be used is logged once per change of it and never
/// touched. Costs one attribute lookup while the file is unchanged.
Stored read();

/// The stored policies (`read().policies`).
std::vector<Policy> load();

/// The policy that governs `cwd` under what was read: `strictPolicy()` for every folder while
/// the file cannot be used, else `policyFor(cwd, stored.policies)`.
Policy policyFor(const std::optional<std::string>& cwd, const Stored& stored);

/// The policy that governs `cwd`: among the policies whose prefix (with "~" expanded) is a plain
/// text prefix of `cwd`, the one whose prefix as written is longest, the earliest on a tie; the
/// default policy when none matches or `cwd` is absent. The answer keeps its prefix unexpanded.
Policy policyFor(const std::optional<std::string>& cwd, const std::vector<Policy>& policies);

} // namespace corvelle::Policies
