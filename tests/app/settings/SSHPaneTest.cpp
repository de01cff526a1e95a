// The SSH pane: status lines, its cards for saved hosts and configuration aliases, and adding
// hosts through a real tunnel manager whose ssh and scp are fake programs.
#include "app/settings/SSHPane.h"

#include "app/kit/CVColor.h"
#include "app/kit/PlainText.h"
#include "app/services/AlertPresenter.h"
#include "app/services/SSHTunnelManager.h"
#include "app/settings/SectionCard.h"
#include "app/settings/SettingRow.h"
#include "app/settings/SettingsLook.h"
#include "core/base/Scheduler.h"
#include "core/protocol/CVPaths.h"
#include "core/remote/SSHRemote.h"
#include "support/AppTestSupport.h"
#include "support/RecordedAlerts.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <fstream>
#include <sys/stat.h>

using namespace corvelle;
using namespace corvelle::testing;
namespace fs = std::filesystem;

namespace
{

// Truncates any earlier content, so a test can rewrite "failing" between runs. The executable flag
// sets mode 0755 so the manager can run the file as a program.
void writeFile(const fs::path& path, const std::string& content, bool executable = false)
{
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // chmod runs and before any fake script reads the file.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    if (executable)
        ::chmod(path.c_str(), 0755);
}

// Keeps only each server's host, in the same order, so expectations can check both which hosts
// were saved and their order.
std::vector<std::string> hosts(const std::vector<SSHServer>& servers)
{
    std::vector<std::string> names;
    for (const SSHServer& server : servers)
        names.push_back(server.host);
    return names;
}

// The labels of a card's rows, with whether each has a divider.
std::vector<std::pair<QString, bool>> rowsOf(SectionCard* card)
{
    std::vector<std::pair<QString, bool>> rows;
    // A null card gives an empty list, so a case that expects no rows also covers a card that was
    // never built.
    if (!card)
        return rows;
    // Only direct children of the card's inner widget are counted, so anything nested inside a
    // row's control never shows up as a row.
    for (SettingRow* row : card->card()->findChildren<SettingRow*>(Qt::FindDirectChildrenOnly))
        rows.emplace_back(row->label()->text(), row->hasDivider());
    return rows;
}

// Takes the first row whose label matches and returns the push button inside its control, or the
// control itself when that is a button. The result is nullptr when no label matches or the row
// holds no button.
QPushButton* buttonOfRow(SectionCard* card, const QString& label)
{
    for (SettingRow* row : card->card()->findChildren<SettingRow*>(Qt::FindDirectChildrenOnly)) {
        if (row->label()->text() == label)
            return row->control()->findChild<QPushButton*>() ? row->control()->findChild<QPushButton*>()
                                                             : qobject_cast<QPushButton*>(row->control());
    }
    return nullptr;
}

// A temporary HOME with a tunnel manager over fake ssh and scp. Every run is logged to "calls";
// a destination named in "failing" fails like a refused key; a tunnel (-N) stays up.
struct Fixture
{
    Fixture()
    {
        // This runs after the TempHome member has been built, so the paths it prepares fall under
        // the temporary HOME.
        EXPECT_TRUE(CVPaths::ensure().ok());
        fakes = home.path() / "fakes";
        fs::create_directories(fakes);
        // Every script sets D to the fakes directory, so "calls" and "failing" are found there
        // whatever the working directory is.
        const std::string prelude = "#!/bin/sh\nD='" + fakes.string() + "'\n";
        // Each argument is matched as a whole line of "failing", as a fixed string. The "--" keeps
        // an argument that starts with a dash from being read as a grep option. A match prints the
        // publickey refusal and exits 255, the status ssh uses for its own errors.
        const std::string failing = "for a; do if grep -qxF -- \"$a\" \"$D/failing\" 2>/dev/null; then "
                                    "echo 'Permission denied (publickey).'; exit 255; fi; done\n";
        // A run with -N as a separate word becomes a 60-second sleep, and it is never logged.
        // Every other run is logged before the failing check, so a refused destination still shows
        // in "calls". A command containing "echo $HOME" answers /home/remote.
        writeFile(fakes / "ssh",
                  prelude + "case \" $* \" in *' -N '*) exec sleep 60 ;; esac\n"
                      + "printf 'ssh %s\\n' \"$*\" >> \"$D/calls\"\n" + failing
                      + "case \"$*\" in *'echo $HOME'*) echo /home/remote ;; esac\nexit 0\n",
                  true);
        // scp logs each run and fails the same way, but prints nothing when it succeeds.
        writeFile(fakes / "scp", prelude + "printf 'scp %s\\n' \"$*\" >> \"$D/calls\"\n" + failing + "exit 0\n", true);
        writeFile(fakes / "client.py", "# the remote client\n");
        // An empty list means nothing fails until a test writes destinations into it.
        writeFile(fakes / "failing", "");
        SSHTunnelManager::Options options;
        options.sshProgram = fakes / "ssh";
        options.scpProgram = fakes / "scp";
        options.clientScript = fakes / "client.py";
        tunnels = std::make_unique<SSHTunnelManager>(clock, SSHTunnelManager::Handlers{}, options);
    }
    ~Fixture()
    {
        // The manager is stopped and released in the destructor body, which runs before any member
        // is destroyed, so it goes while the clock it was built with and the temporary home still
        // exist.
        tunnels->stop();
        tunnels.reset();
    }
    SSHPane::Options paneOptions(std::vector<std::string> aliases)
    {
        SSHPane::Options made;
        made.tunnels = tunnels.get();
        // The alias list is captured by value, so every call returns the same list the test gave.
        made.aliases = [aliases] { return aliases; };
        made.alerts = &alerts;
        // Reads answer when the dialog is asked, not when the options are built, so a test may set
        // answer afterwards (as RemoveAndNoApplication does). nullopt stands for a cancelled
        // dialog.
        made.askHost = [this] { return answer; };
        // The same instant as the status test's tick, so relative times in rows are fixed.
        made.now = [] { return 1'000'000.0; };
        return made;
    }
    std::string calls() const
    {
        // When no program has run, "calls" does not exist: the stream fails and the result is an
        // empty string.
        std::ifstream in(fakes / "calls");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    TempHome home;
    fs::path fakes;
    ManualScheduler clock;
    std::unique_ptr<SSHTunnelManager> tunnels;
    RecordedAlerts alerts;
    std::optional<QString> answer;
};

} // namespace

TEST(SSHPane, StatusLinesAndDots)
{
    // 1,000,000 s is the "now"; each state below is placed relative to it.
    const double tick = 1'000'000;
    const SSHServer on{"box", "/home/u", true};
    const SSHServer off{"box", "/home/u", false};
    // Secondary text with its alpha scaled. The expectations use 0.4 for a disabled host and 0.5
    // for connecting, stopped or absent states.
    const auto dim = [](double opacity) {
        QColor colour = SettingsLook::secondaryText();
        colour.setAlphaF(float(colour.alphaF() * opacity));
        return colour;
    };
    struct Case
    {
        const char* name;
        SSHServer server;
        std::optional<TunnelState> state;
        QString text;
        QColor colour;
    };
    // 300 s up reads "5m" and 2 s reads "<1m". A retry 7.9 s ahead reads 7s, so the fraction is
    // dropped. A retry 3 s in the past reads 0s. The reason's first letter is capitalised, and a
    // disabled server outranks a live tunnel.
    const std::vector<Case> cases{
        {"disabled wins over a live tunnel", off, TunnelState::up(tick - 10), "Disabled", dim(0.4)},
        {"up for five minutes", on, TunnelState::up(tick - 300), "Connected \u00b7 up 5m", CVColor::go()},
        {"up just now", on, TunnelState::up(tick - 2), "Connected \u00b7 up <1m", CVColor::go()},
        {"retrying, fraction cut",
         on,
         TunnelState::retrying(tick + 7.9, "link dropped"),
         "Link dropped \u2014 retrying in 7s",
         CVColor::amber()},
        {"retry time already past",
         on,
         TunnelState::retrying(tick - 3, "could not connect"),
         "Could not connect \u2014 retrying in 0s",
         CVColor::amber()},
        {"connecting", on, TunnelState::connecting(), "Connecting\u2026", dim(0.5)},
        {"stopped", on, TunnelState::stopped(), "Not connected", dim(0.5)},
        {"no entry", on, std::nullopt, "Not connected", dim(0.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SSHPane::status(c.server, c.state, tick), c.text);
        EXPECT_EQ(SSHPane::statusColor(c.server, c.state), c.colour);
    }
    // Only spaces and tabs at the ends are removed; the newline inside " a\nb " is kept.
    EXPECT_EQ(trimmedSpacesAndTabs(" \t deploy@box \t "), "deploy@box");
    EXPECT_EQ(trimmedSpacesAndTabs(" a\nb "), "a\nb");
}

TEST(SSHPane, CardsFollowSavedHostsAndAliases)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> saved;
        std::vector<std::string> aliases;
        std::vector<std::pair<QString, bool>> hostRows;
        std::vector<std::pair<QString, bool>> aliasRows;
    };
    // Aliases already saved drop out of the aliases card, and its count row uses the singular for
    // one. The last row of each card has no divider. "Add a host" has a divider exactly when an
    // aliases card follows it.
    const std::vector<Case> cases{
        {"nothing saved, two aliases",
         {},
         {"prod", "staging"},
         {{"No hosts configured yet", true}, {"Add a host", true}},
         {{"2 hosts found", true}, {"prod", true}, {"staging", false}}},
        {"one alias saved",
         {"prod"},
         {"prod", "staging"},
         {{"prod", true}, {"Add a host", true}},
         {{"1 host found", true}, {"staging", false}}},
        {"every alias saved",
         {"prod", "staging"},
         {"prod", "staging"},
         {{"prod", true}, {"staging", true}, {"Add a host", false}},
         {}},
        {"no configuration", {}, {}, {{"No hosts configured yet", true}, {"Add a host", false}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        std::vector<SSHServer> servers;
        for (const std::string& host : c.saved)
            servers.push_back({host, "/home/remote", true});
        // The servers are written under this case's fresh home before the pane is built, since the
        // pane reads them when it is constructed.
        ASSERT_TRUE(SSHRemote::save(servers).ok());
        SSHPane pane(f.paneOptions(c.aliases));
        EXPECT_EQ(rowsOf(pane.hostsCard()), c.hostRows);
        EXPECT_EQ(rowsOf(pane.aliasesCard()), c.aliasRows);
        // The aliases card exists exactly when some alias is not yet saved.
        EXPECT_EQ(pane.aliasesCard() == nullptr, c.aliasRows.empty());
    }
}

// The aliases card names the file they come from with its own spelling: file names are
// case-sensitive, so a capitalised heading must not carry the path.
TEST(SSHPane, TheAliasesCardNamesItsFileInItsOwnCase)
{
    Fixture f;
    SSHPane pane(f.paneOptions({"prod"}));
    ASSERT_TRUE(pane.aliasesCard());
    bool named = false;
    // Every label holding a slash must carry the lower-case path, not just one of them.
    for (const QLabel* label : pane.aliasesCard()->findChildren<QLabel*>()) {
        if (!label->text().contains(QLatin1Char('/')))
            continue;
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_TRUE(label->text().contains(QLatin1String("~/.ssh/config")));
        named = named || label->text().contains(QLatin1String("~/.ssh/config"));
    }
    EXPECT_TRUE(named) << "the card says which file its aliases come from";
}

TEST(SSHPane, AddDialogTrimsRefusesAndDeploys)
{
    struct Case
    {
        const char* name;
        std::optional<QString> typed;
        bool alert;
        std::vector<std::string> saved;
    };
    // Cancelling or typing only spaces and tabs ends quietly. An option-like text, inner white
    // space, a line break or a control character raises an alert. Only the trimmed good host is
    // saved.
    const std::vector<Case> cases{
        {"cancelled", std::nullopt, false, {}},
        {"only spaces", QStringLiteral("  \t "), false, {}},
        {"an ssh option", QStringLiteral("-oProxyCommand=touch /tmp/x"), true, {}},
        {"white space inside", QStringLiteral("deploy@box other"), true, {}},
        {"a line break inside", QStringLiteral("deploy@box\nx"), true, {}},
        {"a control character", QStringLiteral("deploy@box\x01"), true, {}},
        {"a good host, trimmed", QStringLiteral(" \tdeploy@box\t "), false, {"deploy@box"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.answer = c.typed;
        SSHPane pane(f.paneOptions({}));
        pane.addHostButton()->click();
        // Deploying runs the fake programs asynchronously, so the loop spins until the pane is
        // idle, for at most 20 s.
        ASSERT_TRUE(spinUntil([&] { return !pane.busy(); }, std::chrono::seconds(20)));
        EXPECT_EQ(hosts(pane.servers()), c.saved);
        // Checks the saved file as well as the pane's in-memory list.
        EXPECT_EQ(hosts(SSHRemote::load()), c.saved);
        ASSERT_EQ(f.alerts.shown.size(), c.alert ? 1u : 0u);
        if (c.alert) {
            EXPECT_EQ(f.alerts.shown[0].message, "SSH deploy failed");
            EXPECT_TRUE(f.alerts.shown[0].informativeText.contains("cannot be used as an ssh destination"));
            EXPECT_TRUE(f.calls().empty()) << "no program may run for a refused host";
        }
        // A program runs exactly when a host ends up saved, so refused and cancelled input leave
        // "calls" empty.
        EXPECT_EQ(f.calls().empty(), c.saved.empty());
    }
}

TEST(SSHPane, FailedDeployShowsItsError)
{
    Fixture f;
    // Only this destination is refused by the fakes, so the deploy fails at its first ssh or scp
    // step.
    writeFile(f.fakes / "failing", "deploy@box\n");
    f.answer = QStringLiteral("deploy@box");
    SSHPane pane(f.paneOptions({}));
    pane.addHostButton()->click();
    // Right after the click the deploy is still running: the pane is busy and its button is
    // relabelled and disabled until it ends.
    EXPECT_TRUE(pane.busy());
    EXPECT_EQ(pane.addHostButton()->text(), QStringLiteral("Deploying\u2026"));
    EXPECT_FALSE(pane.addHostButton()->isEnabled());
    ASSERT_TRUE(spinUntil([&] { return !pane.busy(); }, std::chrono::seconds(20)));
    ASSERT_EQ(f.alerts.shown.size(), 1u);
    EXPECT_EQ(f.alerts.shown[0].message, "SSH deploy failed");
    EXPECT_TRUE(f.alerts.shown[0].informativeText.startsWith("step failed: "))
        << f.alerts.shown[0].informativeText.toStdString();
    EXPECT_TRUE(f.alerts.shown[0].informativeText.contains("Permission denied"));
    EXPECT_TRUE(pane.servers().empty());
    // Once the deploy fails, the button gets its label back.
    EXPECT_EQ(pane.addHostButton()->text(), QStringLiteral("Add host\u2026"));
}

TEST(SSHPane, AddAllTriesEveryAliasInOrderAndListsTheFailuresInOneAlert)
{
    Fixture f;
    // "broken" is refused by the fakes, while "-bad" is refused by the pane before any program
    // runs.
    writeFile(f.fakes / "failing", "broken\n");
    SSHPane pane(f.paneOptions({"first", "broken", "-bad", "third"}));
    ASSERT_NE(pane.addAllButton(), nullptr);
    pane.addAllButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !pane.busy(); }, std::chrono::seconds(30)));
    // Only the aliases that deployed are saved, in the order they were tried.
    EXPECT_EQ(hosts(SSHRemote::load()), (std::vector<std::string>{"first", "third"}));
    ASSERT_EQ(f.alerts.shown.size(), 1u);
    EXPECT_EQ(f.alerts.shown[0].message, "SSH deploy failed for 2 hosts");
    // One alert with one "alias: error" line per failure, in alias order.
    const QStringList lines = f.alerts.shown[0].informativeText.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << f.alerts.shown[0].informativeText.toStdString();
    EXPECT_TRUE(lines[0].startsWith("broken: step failed: ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("-bad: ")) << lines[1].toStdString();
    EXPECT_EQ(f.calls().find("-bad"), std::string::npos) << "a refused alias runs no program";
    // "first" appears in the log before "third", so the aliases ran one after another in list
    // order.
    EXPECT_LT(f.calls().find("first"), f.calls().find("third")) << f.calls();
    // The aliases that failed, whichever way, stay pending in their original order.
    EXPECT_EQ(pane.pending(), (std::vector<std::string>{"broken", "-bad"}));
    EXPECT_EQ(rowsOf(pane.hostsCard()).front().first, "first");

    // Once the broken host works, "Add all" takes it; the refused alias is refused again.
    writeFile(f.fakes / "failing", "");
    pane.addAllButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !pane.busy(); }, std::chrono::seconds(30)));
    // The second pass saves "broken" after the two hosts already saved, and the alert counts only
    // the refused alias, in the singular.
    EXPECT_EQ(hosts(SSHRemote::load()), (std::vector<std::string>{"first", "third", "broken"}));
    ASSERT_EQ(f.alerts.shown.size(), 2u);
    EXPECT_EQ(f.alerts.shown[1].message, "SSH deploy failed for 1 host");
}

TEST(SSHPane, HostileAliasIsRefusedBeforeAnyProgramRuns)
{
    Fixture f;
    SSHPane pane(f.paneOptions({"-oProxyCommand=touch pwned", "fine"}));
    // Uses the add button on that alias's own row, so only this alias is deployed.
    QPushButton* add = buttonOfRow(pane.aliasesCard(), QStringLiteral("-oProxyCommand=touch pwned"));
    ASSERT_NE(add, nullptr);
    add->click();
    ASSERT_TRUE(spinUntil([&] { return !pane.busy(); }, std::chrono::seconds(20)));
    ASSERT_EQ(f.alerts.shown.size(), 1u);
    // Even a single alias from the aliases card gets the plural-style "for 1 host" heading and a
    // line prefixed with the alias.
    EXPECT_EQ(f.alerts.shown[0].message, "SSH deploy failed for 1 host");
    EXPECT_TRUE(f.alerts.shown[0].informativeText.startsWith("-oProxyCommand=touch pwned: "));
    EXPECT_TRUE(f.alerts.shown[0].informativeText.contains("cannot be used as an ssh destination"));
    EXPECT_TRUE(f.calls().empty());
    EXPECT_TRUE(SSHRemote::load().empty());
}

TEST(SSHPane, RemoveAndNoApplication)
{
    Fixture f;
    // "b" is saved disabled, which its remaining row's caption must show after "a" is removed.
    ASSERT_TRUE(SSHRemote::save({{"a", "/home/remote", true}, {"b", "/home/remote", false}}).ok());
    SSHPane pane(f.paneOptions({}));
    QPushButton* remove = buttonOfRow(pane.hostsCard(), QStringLiteral("a"));
    ASSERT_NE(remove, nullptr);
    // Removing writes the saved list at once: the file, the pane's list and the card all lose "a".
    remove->click();
    EXPECT_EQ(hosts(SSHRemote::load()), std::vector<std::string>{"b"});
    EXPECT_EQ(hosts(pane.servers()), std::vector<std::string>{"b"});
    EXPECT_EQ(rowsOf(pane.hostsCard()).front().first, "b");
    EXPECT_EQ(pane.hostsCard()->card()->findChildren<SettingRow*>().front()->caption()->text(), "Disabled");

    // Without the application: statuses only, adding does nothing, "Remove" only reloads.
    SSHPane::Options alone = f.paneOptions({"x"});
    // With no tunnel manager the pane only reports statuses.
    alone.tunnels = nullptr;
    f.answer = QStringLiteral("deploy@box");
    SSHPane lonely(alone);
    // Neither add button starts a deploy: the pane never turns busy and no program runs, even
    // though a host answer is set.
    lonely.addHostButton()->click();
    lonely.addAllButton()->click();
    EXPECT_FALSE(lonely.busy());
    EXPECT_TRUE(f.calls().empty());
    // "b" is still saved after its Remove is clicked, so without a manager the button only
    // reloads.
    buttonOfRow(lonely.hostsCard(), QStringLiteral("b"))->click();
    EXPECT_EQ(hosts(SSHRemote::load()), std::vector<std::string>{"b"});
}
