/*
 * Registers preview views for the SSH Remote, Labs and About panes, each wrapped in a
 * PanePreviewColumn under its header, and the named states whose JSON fixtures the registry passes
 * to each view builder. Only the SSH builder reads its fixture. It turns hosts with their enabled
 * flags and tunnel states, and the config aliases, into SSHPane option hooks that run on a fixed
 * clock. The Labs and About states differ only in a "settings" object, which these builders do not
 * read.
 */
#include "app/settings/SSHLabsAboutPreviews.h"

#include "app/kit/PreviewRegistry.h"
#include "app/settings/AboutPane.h"
#include "app/settings/LabsPane.h"
#include "app/settings/PanePreviewColumn.h"
#include "app/settings/SSHPane.h"

#include <QJsonArray>
#include <QJsonObject>

#include <map>
#include <memory>

namespace corvelle
{

namespace
{

// A fixed moment, so ages and countdowns read the same in every rendering.
constexpr double kNow = 1'800'000'000;

// Turns one fixture host into a tunnel state, with "seconds" as an offset from kNow: up with -320
// means up since 320 seconds before the fixed moment, and retrying with 7.6 means the next try is
// 7.6 seconds ahead. A missing or unknown state gives nullopt, and an enabled host then reads "Not
// connected".
std::optional<TunnelState> stateFrom(const QJsonObject& entry)
{
    const QString kind = entry.value("state").toString();
    const double at = kNow + entry.value("seconds").toDouble();
    if (kind == "up")
        return TunnelState::up(at);
    if (kind == "retrying")
        return TunnelState::retrying(at, entry.value("reason").toString().toStdString());
    if (kind == "connecting")
        return TunnelState::connecting();
    if (kind == "stopped")
        return TunnelState::stopped();
    return std::nullopt;
}

// Hosts and their states as the fixture names them, so a preview never reads this machine's
// saved list or ssh configuration.
std::unique_ptr<QWidget> sshPane(const QJsonObject& fixture)
{
    std::vector<SSHServer> servers;
    std::map<std::string, std::optional<TunnelState>> states;
    for (const auto& value : fixture.value("hosts").toArray()) {
        const QJsonObject entry = value.toObject();
        const std::string host = entry.value("host").toString().toStdString();
        // Every fixture host is saved with the same placeholder directory and is enabled unless
        // its entry says "enabled": false, as old-builder's does.
        servers.push_back({host, "/home/you", entry.value("enabled").toBool(true)});
        // A host with no state in its entry still gets a key here, mapped to nullopt.
        states[host] = stateFrom(entry);
    }
    std::vector<std::string> aliases;
    for (const auto& value : fixture.value("aliases").toArray())
        aliases.push_back(value.toString().toStdString());
    SSHPane::Options options;
    // The lambdas hold their own copies, so they keep answering after this function returns, for
    // as long as the pane lives.
    options.servers = [servers] { return servers; };
    options.state = [states](const std::string& host) {
        const auto found = states.find(host);
        return found == states.end() ? std::nullopt : found->second;
    };
    options.aliases = [aliases] { return aliases; };
    // With the servers and aliases hooks always set, the pane never loads the saved list or the
    // ssh config, and the fixed clock keeps ages and countdowns the same.
    options.now = [] { return kNow; };
    return std::make_unique<PanePreviewColumn>(Pane::ssh, new SSHPane(options));
}

} // namespace

void registerSSHLabsAboutPreviews(PreviewRegistry& registry)
{
    registry.addView("ssh-pane", "the SSH Remote settings pane", sshPane);
    // No hosts and no aliases: the Hosts card shows its "No hosts configured yet" row, and the
    // alias card is not shown.
    registry.addState("ssh-pane", "empty", QJsonObject{});
    const QJsonArray hosts{
        QJsonObject{{"host", "deploy@prod"}, {"state", "up"}, {"seconds", -320}},
        QJsonObject{{"host", "staging"}, {"state", "retrying"}, {"seconds", 7.6}, {"reason", "link dropped"}},
        QJsonObject{{"host", "gpu-box"}, {"state", "connecting"}},
        QJsonObject{{"host", "old-builder"}, {"enabled", false}},
    };
    // staging and gpu-box are already saved hosts, so the alias card offers only dev-vm and
    // lab.example.org.
    const QJsonArray aliases{"staging", "gpu-box", "dev-vm", "lab.example.org"};
    registry.addState("ssh-pane", "hosts-and-aliases", QJsonObject{{"hosts", hosts}, {"aliases", aliases}});
    // The only alias is already a saved host, so pending() is empty and the alias card stays
    // hidden.
    registry.addState("ssh-pane",
                      "all-saved-aurora",
                      QJsonObject{{"hosts", hosts},
                                  {"aliases", QJsonArray{"staging"}},
                                  {"settings", QJsonObject{{"interfaceStyle", "aurora"}}}});
    // No saved hosts but one unsaved alias: the Hosts card shows its empty row and the Add row,
    // and the alias card lists prod alone.
    registry.addState("ssh-pane",
                      "one-alias-large-text",
                      QJsonObject{{"aliases", QJsonArray{"prod"}}, {"settings", QJsonObject{{"contentScale", 1.5}}}});

    registry.addView("labs-pane", "the Labs settings pane", [](const QJsonObject&) {
        return std::make_unique<PanePreviewColumn>(Pane::labs, new LabsPane);
    });
    registry.addState("labs-pane", "dashboard-off", QJsonObject{{"settings", QJsonObject{{"dashboardPort", 0}}}});
    registry.addState("labs-pane",
                      "dashboard-on",
                      QJsonObject{{"settings", QJsonObject{{"dashboardPort", 4242}, {"interfaceStyle", "studio"}}}});

    registry.addView("about-pane", "the About settings pane", [](const QJsonObject&) {
        return std::make_unique<PanePreviewColumn>(Pane::about, new AboutPane);
    });
    registry.addState("about-pane", "default", QJsonObject{});
    registry.addState("about-pane", "focus-style", QJsonObject{{"settings", QJsonObject{{"interfaceStyle", "focus"}}}});
}

} // namespace corvelle
