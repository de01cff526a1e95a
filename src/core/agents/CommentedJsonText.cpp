#include "core/agents/CommentedJsonText.h"

#include "core/base/ConfigJSON.h"

#include <algorithm>
#include <utility>

namespace corvelle
{
namespace
{

constexpr std::size_t kNone = std::string_view::npos;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

/// The offset of the first byte at or after `at` that is neither white space nor part of a
/// comment; kNone for a comment that never ends.
std::size_t skipGap(std::string_view text, std::size_t at)
{
    while (at < text.size()) {
        if (isBlank(text[at])) {
            ++at;
        } else if (text.substr(at, 2) == "//") {
            const std::size_t end = text.find('\n', at);
            at = end == kNone ? text.size() : end;
        } else if (text.substr(at, 2) == "/*") {
            const std::size_t end = text.find("*/", at + 2);
            if (end == kNone)
                return kNone;
            at = end + 2;
        } else {
            break;
        }
    }
    return at;
}

/// One past the closing quote of the string that opens at `at`; kNone when it never closes.
std::size_t skipString(std::string_view text, std::size_t at)
{
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return kNone;
}

/// One past the value that starts at `at`: a string, an object or array with everything
/// nested in it (strings and comments may hold brackets), or a bare word.
std::size_t skipValue(std::string_view text, std::size_t at)
{
    if (at >= text.size())
        return kNone;
    if (text[at] == '"')
        return skipString(text, at);
    if (text[at] == '{' || text[at] == '[') {
        std::size_t depth = 0;
        std::size_t i = at;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '"') {
                i = skipString(text, i);
                if (i == kNone)
                    return kNone;
                continue;
            }
            if (c == '/') {
                const std::size_t next = skipGap(text, i);
                if (next == kNone || next == i)
                    return kNone;
                i = next;
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return i + 1;
            }
            ++i;
        }
        return kNone;
    }
    std::size_t i = at;
    while (i < text.size() && !isBlank(text[i]) && text[i] != ',' && text[i] != '}' && text[i] != ']' && text[i] != '/')
        ++i;
    return i == at ? kNone : i;
}

/// One past the last byte before `at` that is not white space.
std::size_t afterLastNonBlank(std::string_view text, std::size_t at)
{
    while (at > 0 && isBlank(text[at - 1]))
        --at;
    return at;
}

/// The blanks that open the line of `at` when nothing else stands before it there.
std::optional<std::string> lineIndent(std::string_view text, std::size_t at)
{
    const std::size_t lineStart = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;
    const std::string_view prefix = text.substr(lineStart, at - lineStart);
    if (prefix.find_first_not_of(" \t") != kNone)
        return std::nullopt;
    return std::string(prefix);
}

/// A value in the shared layout, its following lines indented by `indent`.
std::string indented(const Json& value, const std::string& indent)
{
    std::string out;
    for (const char c : ConfigJSON::serialize(value)) {
        out += c;
        if (c == '\n')
            out += indent;
    }
    return out;
}

struct Element
{
    std::size_t start = 0;
    std::size_t end = 0;
    std::optional<std::size_t> comma;
};

/// The elements of the array whose "[" opens `text`, and the offset of its "]"; absent when it
/// is not one array of JSON with comments.
std::optional<std::pair<std::vector<Element>, std::size_t>> scanArray(std::string_view text)
{
    if (text.empty() || text[0] != '[')
        return std::nullopt;
    std::vector<Element> elements;
    std::size_t at = skipGap(text, 1);
    if (at == kNone || at >= text.size())
        return std::nullopt;
    if (text[at] == ']')
        return std::pair{std::move(elements), at};
    for (;;) {
        Element element;
        element.start = at;
        element.end = skipValue(text, at);
        if (element.end == kNone)
            return std::nullopt;
        at = skipGap(text, element.end);
        if (at == kNone || at >= text.size())
            return std::nullopt;
        if (text[at] != ',') {
            elements.push_back(element);
            if (text[at] != ']')
                return std::nullopt;
            return std::pair{std::move(elements), at};
        }
        element.comma = at;
        elements.push_back(element);
        at = skipGap(text, at + 1);
        if (at == kNone || at >= text.size())
            return std::nullopt;
    }
}

std::optional<std::string>
editedValue(std::string_view text, const Json& before, const Json& after, const std::string& indent);

/// An object's text edited member by member.
std::optional<std::string> editedObject(std::string_view text, const Json& before, const Json& after)
{
    std::string out(text);
    const auto located = CommentedJsonText::scan(out);
    if (!located || located->members().size() != before.size())
        return std::nullopt; // a key written twice: only a whole value says what it means
    // Changed members from the last to the first, so the offsets before them hold.
    const auto& members = located->members();
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        const auto now = after.find(it->key);
        if (now == after.end() || *now == before.at(it->key))
            continue;
        const std::string memberIndent = lineIndent(out, it->keyStart).value_or("");
        const std::string_view old = std::string_view(out).substr(it->valueStart, it->valueEnd - it->valueStart);
        auto value = editedValue(old, before.at(it->key), *now, memberIndent);
        out.replace(it->valueStart, it->valueEnd - it->valueStart, value ? *value : indented(*now, memberIndent));
    }
    for (const auto& [key, value] : before.items()) {
        if (!after.contains(key)) {
            const auto rescanned = CommentedJsonText::scan(out);
            if (!rescanned)
                return std::nullopt;
            out = rescanned->withMember(key, std::nullopt);
        }
    }
    for (const auto& [key, value] : after.items()) {
        if (!before.contains(key)) {
            const auto rescanned = CommentedJsonText::scan(out);
            if (!rescanned)
                return std::nullopt;
            out = rescanned->withMember(key, value);
        }
    }
    return out;
}

/// An array's text edited when elements were only appended, only removed, or only changed in
/// place; absent for any other change.
std::optional<std::string>
editedArray(std::string_view text, const Json& before, const Json& after, const std::string& indent)
{
    std::string out(text);
    const auto scanned = scanArray(out);
    if (!scanned || scanned->first.size() != before.size())
        return std::nullopt;
    const std::vector<Element>& elements = scanned->first;
    const std::size_t n = before.size();
    const std::size_t m = after.size();

    if (m > n && n > 0 && std::equal(before.begin(), before.end(), after.begin())) {
        // Appended: after the last element, in its layout.
        for (std::size_t i = n; i < m; ++i) {
            const auto rescanned = scanArray(out);
            if (!rescanned || rescanned->first.empty())
                return std::nullopt;
            const Element& last = rescanned->first.back();
            const auto lastIndent = lineIndent(out, last.start);
            const std::string element = indented(after[i], lastIndent.value_or(indent));
            if (!lastIndent) {
                out.insert(last.end, ", " + element);
                continue;
            }
            out.insert(afterLastNonBlank(out, rescanned->second), "\n" + *lastIndent + element);
            out.insert(last.end, ",");
        }
        return out;
    }

    if (m == n) {
        for (std::size_t i = n; i-- > 0;) {
            if (before[i] == after[i])
                continue;
            const std::string elementIndent = lineIndent(out, elements[i].start).value_or(indent);
            const std::string_view old =
                std::string_view(out).substr(elements[i].start, elements[i].end - elements[i].start);
            auto value = editedValue(old, before[i], after[i], elementIndent);
            out.replace(elements[i].start,
                        elements[i].end - elements[i].start,
                        value ? *value : indented(after[i], elementIndent));
        }
        return out;
    }

    if (m < n) {
        // Removed: the elements kept must be the others, in their order.
        std::vector<bool> kept(n, false);
        std::size_t j = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (j < m && before[i] == after[j]) {
                kept[i] = true;
                ++j;
            }
        }
        if (j != m)
            return std::nullopt;
        // One at a time from the last, each with the blanks before it and one comma: its own,
        // or else the one that ends the element before it. Comments around it stay.
        for (std::size_t i = n; i-- > 0;) {
            if (kept[i])
                continue;
            const auto rescanned = scanArray(out);
            if (!rescanned || rescanned->first.size() <= i)
                return std::nullopt;
            const auto& now = rescanned->first;
            const std::size_t from = afterLastNonBlank(out, now[i].start);
            if (now[i].comma)
                out.erase(*now[i].comma, 1);
            out.erase(from, now[i].end - from);
            if (!now[i].comma && i > 0 && now[i - 1].comma)
                out.erase(*now[i - 1].comma, 1);
        }
        return out;
    }
    return std::nullopt;
}

std::optional<std::string>
editedValue(std::string_view text, const Json& before, const Json& after, const std::string& indent)
{
    if (before == after)
        return std::string(text);
    if (before.is_object() && after.is_object())
        return editedObject(text, before, after);
    if (before.is_array() && after.is_array())
        return editedArray(text, before, after, indent);
    return std::nullopt;
}

} // namespace

std::optional<Json> CommentedJsonText::parse(std::string_view text)
{
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/true);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

std::optional<CommentedJsonText> CommentedJsonText::scan(std::string_view text)
{
    CommentedJsonText result;
    result.m_text = std::string(text);
    // A byte-order mark is allowed before the object, as the agents strip it.
    std::size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    at = skipGap(text, at);
    if (at == kNone || at >= text.size() || text[at] != '{')
        return std::nullopt;
    result.m_open = at;
    at = skipGap(text, at + 1);
    if (at == kNone || at >= text.size())
        return std::nullopt;
    if (text[at] != '}') {
        for (;;) {
            Member member;
            member.keyStart = at;
            if (text[at] != '"')
                return std::nullopt;
            member.keyEnd = skipString(text, at);
            if (member.keyEnd == kNone)
                return std::nullopt;
            const auto key = parseJson(text.substr(at, member.keyEnd - at));
            if (!key || !key->is_string())
                return std::nullopt;
            member.key = key->get<std::string>();
            at = skipGap(text, member.keyEnd);
            if (at == kNone || at >= text.size() || text[at] != ':')
                return std::nullopt;
            member.valueStart = skipGap(text, at + 1);
            if (member.valueStart == kNone)
                return std::nullopt;
            member.valueEnd = skipValue(text, member.valueStart);
            if (member.valueEnd == kNone)
                return std::nullopt;
            at = skipGap(text, member.valueEnd);
            if (at == kNone || at >= text.size())
                return std::nullopt;
            if (text[at] == ',') {
                member.comma = at;
                result.m_members.push_back(std::move(member));
                at = skipGap(text, at + 1);
                if (at == kNone || at >= text.size())
                    return std::nullopt;
                continue;
            }
            result.m_members.push_back(std::move(member));
            break;
        }
        if (text[at] != '}')
            return std::nullopt;
    }
    result.m_close = at;
    if (skipGap(text, at + 1) != text.size())
        return std::nullopt;
    return result;
}

std::string CommentedJsonText::withMember(std::string_view key, const std::optional<Json>& value) const
{
    std::string text = m_text;
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        if (m_members[i].key == key)
            found = i;
    }

    if (found && value) {
        const Member& member = m_members[*found];
        const std::string indent = lineIndent(text, member.keyStart).value_or("");
        text.replace(member.valueStart, member.valueEnd - member.valueStart, indented(*value, indent));
        return text;
    }

    if (found) {
        // The member goes with the blanks before it and one comma: its own, or else the one
        // that ends the member before it. Comments around it stay.
        const Member& member = m_members[*found];
        const std::size_t from = afterLastNonBlank(text, member.keyStart);
        if (member.comma)
            text.erase(*member.comma, 1);
        text.erase(from, member.valueEnd - from);
        if (!member.comma && *found > 0)
            text.erase(*m_members[*found - 1].comma, 1);
        return text;
    }

    if (!value)
        return text;

    const std::string name = Json(std::string(key)).dump();
    if (m_members.empty()) {
        const std::string_view inside = std::string_view(text).substr(m_open + 1, m_close - m_open - 1);
        if (inside.find_first_not_of(" \t\r\n") == kNone) {
            text.replace(m_open + 1, inside.size(), "\n  " + name + " : " + indented(*value, "  ") + "\n");
            return text;
        }
        const std::size_t at = afterLastNonBlank(text, m_close);
        text.insert(at, "\n  " + name + " : " + indented(*value, "  "));
        return text;
    }

    // After the last member, in its layout: on a line of its own after any comment that
    // follows it, or, when the members share lines, right after its value.
    const Member& last = m_members.back();
    const std::string_view separator = std::string_view(text).substr(last.keyEnd, last.valueStart - last.keyEnd);
    const bool plainSeparator = separator.find_first_not_of(" \t:") == kNone && separator.find(':') != kNone;
    const std::string colon = plainSeparator ? std::string(separator) : std::string(" : ");
    const auto indent = lineIndent(text, last.keyStart);
    const std::string member = name + colon + indented(*value, indent.value_or(""));
    if (!indent) {
        text.insert(last.valueEnd, ", " + member);
        return text;
    }
    text.insert(afterLastNonBlank(text, m_close), "\n" + *indent + member);
    text.insert(last.valueEnd, ",");
    return text;
}

std::string CommentedJsonText::withMemberEdited(std::string_view key, const std::optional<Json>& value) const
{
    const auto found =
        std::find_if(m_members.rbegin(), m_members.rend(), [&](const Member& m) { return m.key == key; });
    if (found == m_members.rend() || !value)
        return withMember(key, value);
    const std::string_view old =
        std::string_view(m_text).substr(found->valueStart, found->valueEnd - found->valueStart);
    const auto before = parse(old);
    if (!before)
        return withMember(key, value);
    const auto edited = editedValue(old, *before, *value, lineIndent(m_text, found->keyStart).value_or(""));
    if (!edited)
        return withMember(key, value);
    std::string text = m_text;
    text.replace(found->valueStart, found->valueEnd - found->valueStart, *edited);
    return text;
}

} // namespace corvelle
