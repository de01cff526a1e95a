/*
 * Edits Kimi Code's TOML configuration as text, so the user's own lines and comments stay as
 * written. `installed` first runs `uninstalled`, then appends one marker-headed "[[hooks]]" block
 * per event, so installing twice never duplicates a block. `readBack` splits the text at each
 * marker and looks for event, marker and command inside each piece. `editIsSound` parses both
 * texts, checks that every expected entry is present when connecting, then drops the entries whose
 * command holds `marker` from both tables and requires the rest to be equal.
 */
#include "core/agents/KimiTomlEditor.h"

#include "core/agents/TomlEditing.h"
#include "core/base/Text.h"

#include <algorithm>

namespace corvelle
{
using namespace HookEditing;
using namespace TomlEditing;

namespace
{

// An entry counts as ours only when it is a table whose "command" is a string containing `marker`;
// other array items, and tables without a string command, are kept.
bool isOurKimiEntry(const toml::node& node)
{
    const auto* entry = node.as_table();
    const auto* command = entry ? entry->get_as<std::string>("command") : nullptr;
    return command && contains(command->get(), marker);
}

void dropOurKimiEntries(toml::table& table)
{
    auto* hooks = table.get_as<toml::array>("hooks");
    if (!hooks)
        return;
    // `erase` returns the next element, so the iterator advances only when nothing was removed;
    // stepping after an erase would skip the following entry.
    for (auto it = hooks->begin(); it != hooks->end();) {
        if (isOurKimiEntry(*it))
            it = hooks->erase(it);
        else
            ++it;
    }
    // An emptied array is dropped so that a "before" without "hooks" equals an "after" whose
    // "hooks" held only our entries.
    if (hooks->empty())
        table.erase("hooks");
}

} // namespace

std::string KimiTomlEditor::uninstalled(std::string_view text)
{
    // A block is the marker, its own "[[hooks]]" header and the lines up to the next empty
    // line. Only another table header ends it early: a key the user added to the block belongs
    // to the block's table and goes with it, since keeping it would hand it, or our own keys
    // after it, to whatever table comes before.
    const TomlLines toml(text);
    std::vector<std::string> kept;
    // True from a marker line until the blank line that ends its block, or until a table header
    // that is not the block's own.
    bool skipping = false;
    // Lets only the first "[[hooks]]" header after a marker be dropped; a second one belongs to
    // another table and ends the block.
    bool ownHeaderSeen = false;
    for (const auto& statement : toml.statements()) {
        if (statement.kind == TomlLines::Kind::comment
            && trimSpacesAndTabs(toml.lines()[statement.first]) == kimiMarker) {
            skipping = true;
            ownHeaderSeen = false;
            continue;
        }
        if (skipping) {
            // The ending blank line is dropped too, which takes away the blank line `installed`
            // writes after each block.
            if (statement.kind == TomlLines::Kind::blank) {
                skipping = false;
                continue;
            }
            if (statement.kind != TomlLines::Kind::table)
                continue;
            // Example: marker, "[[hooks]]", "event = …", "[tui]": the first three are dropped and
            // "[tui]" clears `skipping` and is kept.
            if (!ownHeaderSeen && statement.arrayTable && statement.key == std::vector<std::string>{"hooks"}) {
                ownHeaderSeen = true;
                continue;
            }
            skipping = false;
        }
        appendLines(kept, toml, statement);
    }
    return joinText(kept, "\n");
}

std::string KimiTomlEditor::installed(std::string_view text,
                                      const std::vector<AgentSpec::HookEvent>& events,
                                      const std::string& command)
{
    std::string result = uninstalled(text);
    // Pads so the first appended marker follows one blank line: "a = 1" gets "\n\n", "a = 1\n"
    // gets "\n", and an empty result gets nothing.
    if (!result.empty() && !endsWith(result, "\n\n"))
        result += endsWith(result, "\n") ? "\n" : "\n\n";
    for (const auto& event : events) {
        result += kimiMarker;
        result += "\n[[hooks]]\nevent = \"" + event.name + "\"\nmatcher = \"*\"\ncommand = '''" + command + "'''\n";
        // Falls back to 45 when the event has no timeout; `editIsSound` expects the same default,
        // so both must change together.
        result += "timeout = " + std::to_string(event.timeout.value_or(45)) + "\n\n";
    }
    return result;
}

ReadBack KimiTomlEditor::readBack(std::string_view text,
                                  const std::vector<AgentSpec::HookEvent>& events,
                                  const std::string& command)
{
    std::vector<std::string_view> blocks;
    // Each piece runs from just after a marker to the next marker or the end of the text, so user
    // lines following a block are searched as part of it.
    std::size_t at = text.find(kimiMarker);
    while (at != std::string_view::npos) {
        const std::size_t start = at + kimiMarker.size();
        at = text.find(kimiMarker, start);
        blocks.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    }
    ReadBack result;
    for (const auto& event : events) {
        const std::string line = "event = \"" + event.name + "\"";
        // `addOnce` keeps each event name once when several pieces match it.
        for (const auto block : blocks) {
            if (!contains(block, line))
                continue;
            if (contains(block, marker))
                addOnce(result.installed, event.name);
            if (contains(block, command))
                addOnce(result.current, event.name);
        }
    }
    return result;
}

bool KimiTomlEditor::editIsSound(const std::optional<std::string>& before,
                                 std::string_view after,
                                 bool connecting,
                                 const std::vector<AgentSpec::HookEvent>& events,
                                 const std::string& command)
{
    // An absent "before" parses as an empty table; either side failing to parse, or being refused
    // by `parserCanRead`, makes the edit unsound.
    auto edit = parsedEdit(before, after);
    if (!edit)
        return false;
    toml::table& old = edit->before;
    toml::table& now = edit->after;
    if (connecting) {
        const auto* hooks = now.get_as<toml::array>("hooks");
        for (const auto& event : events) {
            // Compared as whole tables, so an extra or changed key in our entry makes it absent;
            // the timeout is an `int64_t` because TOML integers are stored that way and a
            // different type would not compare equal.
            const toml::table expected{{"event", event.name},
                                       {"matcher", "*"},
                                       {"command", command},
                                       {"timeout", static_cast<std::int64_t>(event.timeout.value_or(45))}};
            const bool present = hooks && std::any_of(hooks->begin(), hooks->end(), [&](const toml::node& entry) {
                                     return entry.is_table() && *entry.as_table() == expected;
                                 });
            if (!present)
                return false;
        }
    }
    // With our entries gone from both sides, any other difference at all, even in the user's own
    // hook entries, fails the check.
    dropOurKimiEntries(old);
    dropOurKimiEntries(now);
    return old == now;
}

} // namespace corvelle
