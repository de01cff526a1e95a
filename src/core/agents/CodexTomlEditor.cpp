#include "core/agents/CodexTomlEditor.h"

#include "core/agents/HookEditing.h"
#include "core/agents/TomlEditing.h"
#include "core/base/Text.h"

#include <algorithm>

namespace corvelle
{
using namespace HookEditing;
using namespace TomlEditing;

namespace
{

/// The part of a TOML line before any comment sign, without surrounding blanks.
std::string lineContent(std::string_view line)
{
    return std::string(trimSpacesAndTabs(line.substr(0, line.find('#'))));
}

/// Whether a table header line is exactly "[features]", the one form the line rules edit.
bool isFeaturesHeader(std::string_view line)
{
    return lineContent(line) == "[features]";
}

bool isKey(const TomlLines::Statement& statement, std::string_view name)
{
    return statement.kind == TomlLines::Kind::keyValue && statement.key.size() == 1 && statement.key.front() == name;
}

/// Whether the text defines the "features" table in a form the line rules do not edit: a
/// header written with blanks or quotes, or, before the first table, a dotted key or inline
/// table under that name.
bool hasUneditableFeatures(const TomlLines& toml)
{
    bool atRoot = true;
    for (const auto& statement : toml.statements()) {
        if (statement.kind == TomlLines::Kind::table) {
            atRoot = false;
            if (statement.key == std::vector<std::string>{"features"})
                return true;
        } else if (atRoot && statement.kind == TomlLines::Kind::keyValue && !statement.key.empty()
                   && statement.key.front() == "features") {
            return true;
        }
    }
    return false;
}

/// Whether some string inside the value names the hook program.
bool mentionsMarker(const toml::node& node)
{
    if (const auto* text = node.as_string())
        return contains(text->get(), marker);
    if (const auto* array = node.as_array())
        return std::any_of(array->begin(), array->end(), [](const toml::node& e) { return mentionsMarker(e); });
    if (const auto* table = node.as_table()) {
        for (auto&& [key, value] : *table) {
            if (mentionsMarker(value))
                return true;
        }
    }
    return false;
}

/// Removes, at every depth, each "notify" key whose value names the hook program.
void dropOurNotify(toml::node& node)
{
    if (auto* table = node.as_table()) {
        if (const toml::node* notify = table->get("notify"); notify && mentionsMarker(*notify))
            table->erase("notify");
        for (auto&& [key, value] : *table)
            dropOurNotify(value);
    } else if (auto* array = node.as_array()) {
        for (auto& element : *array)
            dropOurNotify(element);
    }
}

} // namespace

std::string CodexTomlEditor::withoutOurNotify(std::string_view text)
{
    const TomlLines toml(text);
    std::vector<std::string> kept;
    for (const auto& statement : toml.statements()) {
        const bool ours = statement.kind == TomlLines::Kind::keyValue && statement.key.back() == "notify"
                          && contains(statement.value, marker);
        if (!ours)
            appendLines(kept, toml, statement);
    }
    return joinText(kept, "\n");
}

bool CodexTomlEditor::hooksEnabled(std::string_view text)
{
    const TomlLines toml(text);
    bool inFeatures = false;
    for (const auto& statement : toml.statements()) {
        if (statement.kind == TomlLines::Kind::table)
            inFeatures = isFeaturesHeader(toml.lines()[statement.first]);
        else if (inFeatures && isKey(statement, "hooks") && statement.value == "true")
            return true;
    }
    return false;
}

std::optional<std::string> CodexTomlEditor::featureEnabled(std::string_view text)
{
    const TomlLines toml(text);
    const std::vector<std::string>& lines = toml.lines();
    bool inFeatures = false;
    std::optional<std::size_t> header;
    for (const auto& statement : toml.statements()) {
        if (statement.kind == TomlLines::Kind::table) {
            inFeatures = isFeaturesHeader(lines[statement.first]);
            if (inFeatures && !header)
                header = statement.first;
        } else if (inFeatures && isKey(statement, "hooks")) {
            std::vector<std::string> edited(lines.begin(), lines.begin() + static_cast<long>(statement.first));
            edited.emplace_back("hooks = true");
            edited.insert(edited.end(), lines.begin() + static_cast<long>(statement.last) + 1, lines.end());
            return joinText(edited, "\n");
        }
    }
    if (header) {
        std::vector<std::string> edited = lines;
        edited.insert(edited.begin() + static_cast<long>(*header) + 1, "hooks = true");
        return joinText(edited, "\n");
    }
    if (hasUneditableFeatures(toml))
        return std::nullopt;
    return std::string(text) + "\n[features]\nhooks = true\n";
}

bool CodexTomlEditor::editIsSound(const std::optional<std::string>& before, std::string_view after, bool connecting)
{
    auto edit = parsedEdit(before, after);
    if (!edit)
        return false;
    toml::table& old = edit->before;
    toml::table& now = edit->after;
    if (connecting && now.at_path("features.hooks").value_exact<bool>() != true)
        return false;
    for (toml::table* table : {&old, &now}) {
        dropOurNotify(*table);
        if (!connecting)
            continue;
        if (auto* features = table->get_as<toml::table>("features")) {
            features->erase("hooks");
            if (features->empty())
                table->erase("features");
        }
    }
    return old == now;
}

} // namespace corvelle
