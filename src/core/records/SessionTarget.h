#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle
{

/// Which session a target the user typed (`--session`) names, among candidates in order. A
/// candidate is a session key (`SessionKey`) and, where the action also takes a folder, the
/// session's folder; several candidates may share one session (one per waiting request).
///
/// The session whose agent id is the whole target is named; failing that, the one session whose
/// agent id starts with the target or whose folder is the target. When more than one session
/// fits, none is chosen and all of them are given back: a short prefix two sessions share must
/// never decide or type into one of them silently.
namespace SessionTarget
{

struct Candidate
{
    std::string_view key;
    std::optional<std::string_view> folder;
};

struct Choice
{
    /// The first candidate of the named session; none when no session, or more than one, fits.
    std::optional<std::size_t> index;
    /// The session keys that fit, once each, in candidate order, when more than one does.
    std::vector<std::string> ambiguous;
};

Choice choose(const std::vector<Candidate>& candidates, std::string_view target);

} // namespace SessionTarget
} // namespace corvelle
