/*
 * Turns command-line arguments into one control message for the running application, sends it
 * through the IPC client, prints the reply and maps it to an exit status. `execute` first looks
 * for a help request anywhere in the arguments, then has `parse` check the usage, and only then
 * sends. The reply is printed escaped, then parsed as JSON to decide between success and refusal.
 */
#include "cli/ControlCommand.h"

#include "core/base/Json.h"
#include "core/protocol/CVInbound.h"
#include "core/protocol/IPCClient.h"

#include <ostream>

namespace corvelle
{
const char* ControlCommand::helpText()
{
    return "usage: corvelle <action> [--session ID] [--detail TEXT]\n"
           "\n"
           "Sends one control request to the running Corvelle and prints its reply.\n"
           "\n"
           "actions:\n"
           "  list         the pending requests and the active sessions\n"
           "  approve      allow the first pending request (of the session whose id starts with ID)\n"
           "  deny         deny the first pending request (of the session whose id starts with ID)\n"
           "  approve_all  allow every pending permission request (of the session ID only, when\n"
           "               given); with --detail, only the request ids it lists (as list printed\n"
           "               them). A question is never allowed by it: answer it on its card\n"
           "  undo         withdraw the decision held for the undo window (refused when none is held)\n"
           "  open         open the panel for TEXT seconds (20 when not a number)\n"
           "  send         type TEXT into the session's terminal and press Return\n"
           "  model        switch the session's model to TEXT\n"
           "  interrupt    press Escape in the session's terminal\n"
           "\n"
           "--session takes a session id or its leading part (send, model and interrupt also take\n"
           "the session's folder); without it those act on the first active session. A leading part\n"
           "that more than one session's id starts with is refused, and the reply lists them.\n"
           "\n"
           "exit status: 0 when the reply says \"ok\":true, 1 when it does not, 2 when no Corvelle answers.\n";
}

std::optional<ControlCommand::Arguments> ControlCommand::parse(const std::vector<std::string>& args, std::string& error)
{
    Arguments parsed;
    // An option always takes the next argument as its value, so "--session --detail" sets the
    // session to "--detail". A repeated option keeps its last value. Example: {"approve",
    // "--session", "ab"} gives action "approve" and session "ab".
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--session" || arg == "--detail") {
            // The option was the last argument, so it has no value.
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return std::nullopt;
            }
            (arg == "--session" ? parsed.sessionId : parsed.detail) = args[++i];
        } else if (arg.rfind("--", 0) == 0) {
            // "--help" never gets here, because `execute` handles it before parsing.
            error = "unknown option " + arg;
            return std::nullopt;
        } else if (parsed.action.empty()) {
            parsed.action = arg;
        } else {
            // Only one bare word is accepted; "approve deny" is refused here.
            error = "more than one action: " + parsed.action + " and " + arg;
            return std::nullopt;
        }
    }
    // Only options, or no arguments at all, leave the action empty.
    if (parsed.action.empty()) {
        error = "no action given";
        return std::nullopt;
    }
    return parsed;
}

int ControlCommand::execute(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // Help wins over everything else: "approve --help" or a bare "help" prints the help and exits
    // 0, even when the other arguments are bad.
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h" || arg == "help") {
            out << helpText();
            return kSucceeded;
        }
    }
    std::string error;
    const auto parsed = parse(args, error);
    if (!parsed) {
        // Bad usage exits with the same status as a refused request.
        err << "corvelle: " << error << "\n" << helpText();
        return kRefused;
    }
    auto message = CVInbound::make(CVMessageType::control, "cli", parsed->action);
    message.sessionId = parsed->sessionId;
    message.detail = parsed->detail;
    const auto reply = IPCClient::sendControl(message);
    // No reply and an empty reply both count as no answer and give exit status 2.
    if (!reply || reply->empty()) {
        err << "corvelle: Corvelle is not answering\n";
        return kNoAnswer;
    }
    // The reply goes to a terminal: a hidden character in it is printed as its escape, never raw.
    out << escapingHiddenCharacters(*reply) << "\n";
    const auto json = parseJson(*reply);
    // Only a JSON object whose "ok" is exactly true succeeds. A reply that does not parse is still
    // printed, but exits 1.
    const bool ok = json && json->is_object() && json->contains("ok") && (*json)["ok"] == true;
    return ok ? kSucceeded : kRefused;
}

} // namespace corvelle
