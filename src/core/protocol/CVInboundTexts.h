#pragma once

#include "core/protocol/CVInbound.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace corvelle
{

/// One text of a message (`CVInbound`) and how it is handled on its way from the agent to the
/// card. The hook's line budget, intake's cut, the card's cut, its hidden-character checks and
/// its notes, and the rules' refusal of cut texts all walk `kInboundTexts`, so a text added to
/// the message is handled everywhere or nowhere; the remote hook client keeps a copy of the
/// names in cut order, which a test holds to this table.
struct CVInboundText
{
    /// The JSON name, as "cutFields" names it.
    std::string_view name;
    /// The member, for a text a message may lack; null for one every message has.
    std::optional<std::string> CVInbound::*optional = nullptr;
    /// The member, for a text every message has (`source`, `event`).
    std::string CVInbound::*required = nullptr;
    /// Intake cuts it to what any view shows (`shownPrefix`), and so does the card.
    bool cutToShown = false;
    /// A card draws it, in its header or its body.
    bool drawn = false;
    /// Looked through for hidden and control characters, which a card draws as marks.
    bool checkedForHidden = false;
    /// In the card's body, where what the decision rests on is shown: a cut in it is said there.
    bool decisionText = false;
    /// What an allow rests on: cut, no rule of ours approves it and no persistent rule or session
    /// bypass is made from it.
    bool allowRestsOn = false;

    /// The text in `message`; null when the message lacks it.
    const std::string* in(const CVInbound& message) const
    {
        if (required)
            return &(message.*required);
        const auto& text = message.*optional;
        return text ? &*text : nullptr;
    }
    std::string* in(CVInbound& message) const
    {
        return const_cast<std::string*>(in(static_cast<const CVInbound&>(message)));
    }
};

/// Every text of the message, in cut order: the order in which a sender names the texts it cut
/// under "cutFields". The lists inside a message (questions, todos, suggestions, the terminal's
/// metadata) have their own handling. The header's texts (title, user message, image path) end
/// in "…" of their own; the folder is drawn as its last part, and its policy decides what may be
/// allowed.
// clang-format off
inline constexpr std::array<CVInboundText, 18> kInboundTexts = {{
    // name                 optional member                 required member      cut    drawn  hidden body   allow
    {"source",             nullptr,                        &CVInbound::source,  false, false, false, false, false},
    {"event",              nullptr,                        &CVInbound::event,   false, false, false, false, false},
    {"title",              &CVInbound::title,              nullptr,             true,  true,  true,  false, false},
    {"tool",               &CVInbound::tool,               nullptr,             true,  true,  true,  true,  true},
    {"detail",             &CVInbound::detail,             nullptr,             true,  true,  true,  true,  true},
    {"commandDescription", &CVInbound::commandDescription, nullptr,             true,  true,  true,  true,  false},
    {"plan",               &CVInbound::plan,               nullptr,             true,  true,  true,  true,  false},
    {"diffOld",            &CVInbound::diffOld,            nullptr,             true,  true,  true,  true,  false},
    {"diffNew",            &CVInbound::diffNew,            nullptr,             true,  true,  true,  true,  false},
    {"imagePath",          &CVInbound::imagePath,          nullptr,             true,  true,  true,  false, false},
    {"userMessage",        &CVInbound::userMessage,        nullptr,             true,  true,  true,  false, false},
    {"cwd",                &CVInbound::cwd,                nullptr,             true,  true,  true,  true,  true},
    {"terminal",           &CVInbound::terminal,           nullptr,             false, false, false, false, false},
    {"tty",                &CVInbound::tty,                nullptr,             false, false, false, false, false},
    {"model",              &CVInbound::model,              nullptr,             false, false, false, false, false},
    {"host",               &CVInbound::host,               nullptr,             false, false, false, false, false},
    {"gitBranch",          &CVInbound::gitBranch,          nullptr,             false, false, false, false, false},
    {"sessionId",          &CVInbound::sessionId,          nullptr,             false, false, false, false, false},
}};
// clang-format on

} // namespace corvelle
