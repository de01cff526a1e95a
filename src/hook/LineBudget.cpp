#include "hook/LineBudget.h"

#include "core/base/Text.h"
#include "core/protocol/CVInboundTexts.h"
#include "hook/ToolPayload.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace corvelle::LineBudget
{
namespace
{

bool cutText(std::string& text, std::size_t budget)
{
    if (text.size() <= budget)
        return false;
    text = ToolPayload::cutToBytes(text, budget);
    return true;
}

bool cutText(std::optional<std::string>& text, std::size_t budget)
{
    return text && cutText(*text, budget);
}

template <typename T> std::size_t jsonSize(const T& value)
{
    return dumpJson(toJson(value)).size();
}

// Cuts each item with `cutItem` and keeps the longest run of first items whose JSON fits the
// budget. Answers whether anything changed.
template <typename Item, typename CutItem> bool cutList(std::vector<Item>& items, std::size_t budget, CutItem cutItem)
{
    bool changed = false;
    std::size_t used = 2; // the brackets
    for (std::size_t kept = 0; kept < items.size(); ++kept) {
        changed = cutItem(items[kept], budget) || changed;
        used += jsonSize(items[kept]) + (kept > 0 ? 1 : 0);
        if (used > budget) {
            items.resize(kept);
            return true;
        }
    }
    return changed;
}

bool cutQuestion(CVQuestion& question, std::size_t budget)
{
    bool changed = cutText(question.question, budget);
    changed = cutText(question.header, budget) || changed;
    return cutList(question.options,
                   budget,
                   [](CVQuestion::Option& option, std::size_t b) {
                       const bool label = cutText(option.label, b);
                       return cutText(option.description, b) || label;
                   })
           || changed;
}

bool cutTodo(CVTodo& todo, std::size_t budget)
{
    const bool content = cutText(todo.content, budget);
    return cutText(todo.status, budget) || content;
}

// A suggestion is the agent's own JSON text: cut, it would mean nothing, so it is kept whole or dropped.
bool keepWhole(CVSuggestion&, std::size_t)
{
    return false;
}

bool cutTerminalMeta(std::map<std::string, std::string>& meta, std::size_t budget)
{
    bool changed = false;
    std::map<std::string, std::string> kept;
    std::size_t used = 2; // the braces
    for (auto& [key, value] : meta) {
        std::string name = key;
        changed = cutText(name, budget) || changed;
        changed = cutText(value, budget) || changed;
        used += jsonSize(name) + jsonSize(value) + 1 + (kept.empty() ? 0 : 1);
        if (used > budget) {
            changed = true;
            break;
        }
        kept.emplace(std::move(name), std::move(value));
    }
    if (changed)
        meta = std::move(kept);
    return changed;
}

// The message with every long field cut to `budget` bytes and the cut fields named.
CVInbound cutToBudget(const CVInbound& original, std::size_t budget)
{
    CVInbound message = original;
    std::vector<std::string> cut = original.cutFields.value_or(std::vector<std::string>{});
    auto mark = [&](std::string_view name, bool changed) {
        if (changed && std::find(cut.begin(), cut.end(), name) == cut.end())
            cut.emplace_back(name);
    };
    // Every text a sender can make long; `hookVersion` is ours and short.
    for (const CVInboundText& field : kInboundTexts) {
        if (std::string* text = field.in(message))
            mark(field.name, cutText(*text, budget));
    }
    if (message.questions)
        mark("questions", cutList(*message.questions, budget, cutQuestion));
    if (message.todos)
        mark("todos", cutList(*message.todos, budget, cutTodo));
    if (message.suggestions)
        mark("suggestions", cutList(*message.suggestions, budget, keepWhole));
    if (message.termMeta)
        mark("termMeta", cutTerminalMeta(*message.termMeta, budget));
    if (!cut.empty())
        message.cutFields = std::move(cut);
    return message;
}

// What a text costs on the line, without its quotes, when only its first bytes are sent.
class TextCost
{
public:
    TextCost(std::string_view name, std::string_view text)
        : m_name(name)
        , m_size(text.size())
        , m_text(text)
        , m_valid(isValidUtf8(text))
    {
        // Bytes of broken UTF-8 may each come out as U+FFFD, three bytes.
        std::size_t extra = 0;
        for (std::size_t at = 0; at < text.size(); ++at) {
            const auto byte = static_cast<unsigned char>(text[at]);
            std::size_t cost = 0;
            if (byte == '"' || byte == '\\' || byte == '\b' || byte == '\f' || byte == '\n' || byte == '\r'
                || byte == '\t')
                cost = 1;
            else if (byte < 0x20)
                cost = 5;
            else if (byte >= 0x80 && !m_valid)
                cost = 2;
            if (cost > 0) {
                extra += cost;
                m_extraThrough.emplace_back(at, extra);
            }
        }
    }

    std::string_view name() const
    {
        return m_name;
    }
    std::size_t size() const
    {
        return m_size;
    }
    /// The JSON size of the first `length` bytes.
    std::size_t escaped(std::size_t length) const
    {
        length = std::min(length, m_size);
        // A cut never splits a character: it moves back to where the character begins.
        while (m_valid && length > 0 && length < m_size && (static_cast<unsigned char>(m_text[length]) & 0xC0) == 0x80)
            --length;
        const auto after = std::lower_bound(m_extraThrough.begin(),
                                            m_extraThrough.end(),
                                            length,
                                            [](const auto& entry, std::size_t limit) { return entry.first < limit; });
        return length + (after == m_extraThrough.begin() ? 0 : std::prev(after)->second);
    }

private:
    std::string_view m_name;
    std::size_t m_size;
    // The message's own text, which outlives the model.
    std::string_view m_text;
    bool m_valid;
    // Each byte that escaping lengthens, with the extra bytes up to and including it.
    std::vector<std::pair<std::size_t, std::size_t>> m_extraThrough;
};

// The line's length as a function of the budget, computed without cutting anything. It is never
// shorter than the line `cutToBudget` gives: texts are counted as if cut on any byte, lists and
// maps as if they filled their budget.
class LineModel
{
public:
    explicit LineModel(const CVInbound& message)
        : m_alreadyCut(message.cutFields.value_or(std::vector<std::string>{}))
    {
        CVInbound empty = message;
        empty.cutFields.reset();
        for (const CVInboundText& field : kInboundTexts) {
            if (const std::string* text = field.in(message)) {
                m_texts.emplace_back(field.name, *text);
                field.in(empty)->clear();
            }
        }
        addList("questions", message.questions, empty.questions);
        addList("todos", message.todos, empty.todos);
        addList("suggestions", message.suggestions, empty.suggestions);
        addList("termMeta", message.termMeta, empty.termMeta);
        m_base = encodeInbound(empty).size();
    }

    std::size_t estimate(std::size_t budget) const
    {
        std::size_t total = m_base;
        std::vector<std::string> cut = m_alreadyCut;
        for (const auto& text : m_texts) {
            total += text.escaped(budget);
            if (text.size() > budget)
                cut.emplace_back(text.name());
        }
        for (const auto& [name, size] : m_lists) {
            // The empty list's brackets are in the base already.
            total += std::min(size, std::max<std::size_t>(budget, 2)) - 2;
            if (size > budget)
                cut.emplace_back(name);
        }
        if (!cut.empty())
            total += std::string_view(",\"cutFields\":").size() + jsonSize(cut);
        return total;
    }

    /// The smallest budget that cuts nothing.
    std::size_t largest() const
    {
        std::size_t largest = 0;
        for (const auto& text : m_texts)
            largest = std::max(largest, text.size());
        for (const auto& list : m_lists)
            largest = std::max(largest, list.second);
        return largest;
    }

private:
    template <typename T> void addList(const char* name, const std::optional<T>& list, std::optional<T>& emptied)
    {
        if (!list)
            return;
        m_lists.emplace_back(name, jsonSize(*list));
        emptied = T{};
    }

    std::size_t m_base = 0;
    std::vector<TextCost> m_texts;
    std::vector<std::pair<const char*, std::size_t>> m_lists;
    std::vector<std::string> m_alreadyCut;
};

} // namespace

void fitLineLimit(CVInbound& message)
{
    if (encodeInbound(message).size() <= kLineLimit)
        return;
    // The largest budget whose line fits, found on the model so that nothing is cut or encoded
    // on the way: budget `low` fits (with every field empty the line is tiny), `high` cuts
    // nothing and does not.
    const LineModel model(message);
    std::size_t low = 0;
    std::size_t high = model.largest();
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        if (model.estimate(middle) <= kLineLimit)
            low = middle;
        else
            high = middle;
    }
    // The model never falls short of the real line, so the first try fits; the loop only guards
    // that promise.
    for (std::size_t budget = low;; budget /= 2) {
        CVInbound cut = cutToBudget(message, budget);
        if (budget == 0 || encodeInbound(cut).size() <= kLineLimit) {
            message = std::move(cut);
            return;
        }
    }
}

} // namespace corvelle::LineBudget
