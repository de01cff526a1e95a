#pragma once

#include "core/base/Json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle
{

/// A JSON object written with "//" and "/* */" comments, as Gemini CLI and Qwen Code keep their
/// settings, and where its top-level members stand in the text: one member can then be set or
/// removed while every other byte, comments and layout included, stays as the user left it.
class CommentedJsonText
{
public:
    struct Member
    {
        /// The key as JSON reads it (escapes decoded).
        std::string key;
        /// Offsets into the text: the key's opening quote, one past its closing quote, the
        /// value's first byte and one past its last.
        std::size_t keyStart = 0;
        std::size_t keyEnd = 0;
        std::size_t valueStart = 0;
        std::size_t valueEnd = 0;
        /// The offset of the comma after the value; absent for the last member.
        std::optional<std::size_t> comma;
    };

    /// The text read as JSON with comments; absent when it is not JSON.
    static std::optional<Json> parse(std::string_view text);
    /// Locates the members of the text's top-level object; absent when the text is not one
    /// object of JSON with comments.
    static std::optional<CommentedJsonText> scan(std::string_view text);

    const std::vector<Member>& members() const
    {
        return m_members;
    }

    /// The text with the top-level member `key` holding `value` in the shared layout of agent
    /// configurations, indented as the member's own line, or without that member when `value`
    /// is absent. A new member goes after the last one. Of several members with the key, the
    /// last counts, as it does for JSON readers.
    std::string withMember(std::string_view key, const std::optional<Json>& value) const;
    /// As `withMember`, but an existing member keeping a value is edited inside: members and
    /// array elements that keep their meaning keep their text, with the comments among them;
    /// members and elements that go take only their own text; new ones are added in the shared
    /// layout. Where a part cannot be edited so, that part is written whole.
    std::string withMemberEdited(std::string_view key, const std::optional<Json>& value) const;

private:
    CommentedJsonText() = default;

    std::string m_text;
    std::size_t m_open = 0;
    std::size_t m_close = 0;
    std::vector<Member> m_members;
};

} // namespace corvelle
