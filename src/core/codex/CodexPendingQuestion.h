#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

/// A question that Codex asked through its user-input tool and that is still waiting for an
/// answer. Identified by `id`, the tool call's id.
struct CodexPendingQuestion
{
    struct Item
    {
        std::string title;
        std::vector<std::string> options;
        /// Position in the call's own question list (dropped entries counted), which is how a
        /// reply names the item.
        std::int64_t index = 0;

        bool operator==(const Item&) const = default;
    };

    std::string id;
    std::string sessionID;
    std::string cwd;
    /// The call's questions that are still unanswered, in the call's order.
    std::vector<Item> items;
    /// The tool was the asynchronous variant, which returns before the user answers.
    bool async = false;

    /// The user message that answers `items[step]` with option number `option`, or, when
    /// `option` equals that item's option count, with the free `text` (trimmed). Absent when
    /// the combination is not a valid answer or the answer is empty.
    std::optional<std::string>
    reply(std::int64_t step, std::int64_t option, const std::optional<std::string>& text) const;

    bool operator==(const CodexPendingQuestion&) const = default;
};

} // namespace corvelle
