// A real SSH tunnel: a private sshd on the loopback address plays the remote machine. Corvelle
// deploys the remote hook client there, keeps the tunnel, and a permission request of an agent
// "on the remote" is listed with its host and decided with the command-line client.
#include "app/launch/AppDelegate.h"
#include "app/launch/LaunchTestSupport.h"
#include "core/base/FileIO.h"
#include "core/base/Json.h"
#include "core/protocol/IPCClient.h"
#include "core/remote/SSHRemote.h"
#include "platform/FocusProbe.h"
#include "platform/PresenceEvents.h"
#include "platform/ScreenShareProbe.h"
#include "support/AppTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <filesystem>
#include <fstream>
#include <future>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvelle;
using namespace corvelle::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace
{

// Fixed install paths of the OpenSSH tools and Python: SetUp checks each one and fails the test
// when any is absent rather than searching PATH.
const fs::path kSshd = "/usr/sbin/sshd";
const fs::path kSsh = "/usr/bin/ssh";
const fs::path kScp = "/usr/bin/scp";
const fs::path kKeygen = "/usr/bin/ssh-keygen";
const fs::path kPython = "/usr/bin/python3";
// The project's command-line client, run by control() to list requests and approve them.
const std::string kClient = std::string(CORVELLE_HELPERS_DIR) + "/corvelle";
// The hook client script shipped with the sources; the test expects the copy deployed on the
// remote to match it byte for byte.
const fs::path kRemoteClient = fs::path(CORVELLE_SOURCE_DIR) / "src/resources/corvelle-remote-hook.py";

// Default permissions are owner read and write only; the scripts written here pass owner_all so
// that they can be run.
void writeFile(const fs::path& path,
               const std::string& content,
               fs::perms perms = fs::perms::owner_read | fs::perms::owner_write)
{
    // The temporary stream is destroyed at the end of this statement, so the content is flushed
    // and the file closed before its permissions change.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    fs::permissions(path, perms);
}

// A missing or unreadable file reads as an empty string instead of stopping the test.
std::string readText(const fs::path& path)
{
    return readFile(path).value_or("");
}

// Runs a program to its end while the GUI thread keeps serving; its exit code and output.
struct Finished
{
    // -1 stands for a program that was killed after the limit or did not exit normally.
    int code = -1;
    std::string output;
};
Finished runToEnd(QProcess& process, std::chrono::milliseconds limit = 30s)
{
    // spinUntil keeps the GUI thread serving while it waits, so the application can answer the
    // program. On timeout the program is killed and given up to 5 s to go, and the default result
    // (-1, no output) is returned.
    if (!spinUntil([&] { return process.state() == QProcess::NotRunning; }, limit)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    // Only standard output is returned; a crash maps to -1 just as a timeout does.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString()};
}

void start(QProcess& process, const fs::path& program, const QStringList& arguments)
{
    process.setProgram(QString::fromStdString(program.string()));
    process.setArguments(arguments);
    process.start();
}

// The effective user's login name, used as the ssh User; "root" when the passwd entry or its name
// is missing.
std::string userName()
{
    const passwd* entry = ::getpwuid(::geteuid());
    return entry && entry->pw_name ? entry->pw_name : "root";
}

// Port 0 lets the system choose a free loopback port. The probe server closes when this returns,
// which frees the port for sshd; 0 means listening failed.
std::uint16_t freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

class RemoteTunnelEndToEndTest : public ::testing::Test
{
protected:
    // The order matters: the tools are checked first, then sshd's folder and the remote home are
    // made, and the client configs come last because they need the port and host key that
    // startSshd produces.
    void SetUp() override
    {
        for (const auto& program : {kSshd, kSsh, kScp, kKeygen, kPython}) {
            if (!fs::exists(program))
                GTEST_FAIL() << program << " is not installed (scripts/install-deps.sh --tests installs it)";
        }
        // Run as root, sshd wants the privilege separation folder its service would create.
        if (::geteuid() == 0 && !fs::exists("/run/sshd")) {
            // Errors are collected in the error_code and not checked, so a failure here shows up
            // only as sshd not starting.
            std::error_code error;
            fs::create_directories("/run/sshd", error);
            fs::permissions("/run/sshd",
                            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                                | fs::perms::others_read | fs::perms::others_exec,
                            error);
        }
        m_remoteHome = m_dir.path() / "remote";
        fs::create_directories(m_remoteHome);
        // A failed ASSERT ends SetUp, and the test body is then not run.
        ASSERT_TRUE(startSshd());
        writeConfigs();
    }

    // The delegate is shut down while sshd is still running, so its tunnels close against a live
    // server; only then is sshd sent a terminate and given up to 5 s.
    void TearDown() override
    {
        if (m_delegate)
            m_delegate->applicationWillTerminate();
        m_delegate.reset();
        if (m_sshd.state() != QProcess::NotRunning) {
            m_sshd.terminate();
            m_sshd.waitForFinished(5000);
        }
    }

    bool startSshd()
    {
        const fs::path d = m_dir.path();
        QProcess keygen;
        // Both keys are ed25519 with an empty passphrase (-N ""), so nothing prompts: hostkey
        // serves sshd and userkey is the client's identity.
        for (const char* key : {"hostkey", "userkey"}) {
            start(keygen, kKeygen, {"-q", "-t", "ed25519", "-N", "", "-f", QString::fromStdString((d / key).string())});
            if (!keygen.waitForFinished(20000) || keygen.exitCode() != 0)
                return false;
        }
        // The only authorized key is the test's own user key.
        fs::copy_file(d / "userkey.pub", d / "authorized_keys");
        // The remote user's session starts in the test's "remote" home, not in the account's own:
        // its shell reads no start-up file of the real account, and relative paths land there.
        writeFile(d / "session.sh",
                  "#!/bin/sh\nHOME='" + m_remoteHome.string()
                      + "'; export HOME\ncd \"$HOME\" || exit 1\n"
                        "exec /bin/sh -c \"$SSH_ORIGINAL_COMMAND\"\n",
                  fs::perms::owner_all);
        // Another program may take the free port before sshd binds it: try a few.
        for (int attempt = 0; attempt < 5; ++attempt) {
            // Each attempt takes a fresh port and rewrites the config to match it.
            m_port = freePort();
            // ForceCommand routes every session through session.sh. StrictModes no accepts key
            // files in the temporary folder. AllowStreamLocalForwarding and StreamLocalBindUnlink
            // allow a Unix socket to be forwarded onto the remote path, replacing a stale file
            // left there.
            writeFile(d / "sshd_config",
                      "ListenAddress 127.0.0.1\nPort " + std::to_string(m_port) + "\nHostKey "
                          + (d / "hostkey").string() + "\nPidFile none\nAuthorizedKeysFile "
                          + (d / "authorized_keys").string()
                          + "\nStrictModes no\nUsePAM no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                            "PermitRootLogin prohibit-password\nAllowStreamLocalForwarding yes\n"
                            "StreamLocalBindUnlink yes\nSetEnv HOME="
                          + m_remoteHome.string() + "\nForceCommand " + (d / "session.sh").string()
                          + "\nSubsystem sftp /usr/lib/openssh/sftp-server\nLogLevel ERROR\n");
            // Merged channels let the failure message below carry what sshd logged with -e.
            m_sshd.setProcessChannelMode(QProcess::MergedChannels);
            // -D keeps sshd in the foreground as this QProcess's own child, so TearDown can stop
            // it.
            start(m_sshd, kSshd, {"-D", "-e", "-f", QString::fromStdString((d / "sshd_config").string())});
            if (!m_sshd.waitForStarted(10000))
                return false;
            // The wait also ends when sshd exits, for instance on a port taken in the meantime;
            // the state check after it separates that case from a server that is listening.
            const bool listening = spinUntil(
                [&] {
                    if (m_sshd.state() == QProcess::NotRunning)
                        return true;
                    QTcpSocket probe;
                    probe.connectToHost(QHostAddress::LocalHost, m_port);
                    return probe.waitForConnected(200);
                },
                10s);
            if (listening && m_sshd.state() == QProcess::Running)
                return true;
            // A non-fatal failure: the output is recorded and the loop tries another port.
            ADD_FAILURE() << "sshd did not start: " << m_sshd.readAll().toStdString();
            m_sshd.waitForFinished(5000);
        }
        return false;
    }

    void writeConfigs()
    {
        const fs::path d = m_dir.path();
        // A .pub file holds "type key comment". Cutting at the last space drops the comment, so
        // "ssh-ed25519 AAAA… user@host" becomes "ssh-ed25519 AAAA…". Because the port is not 22,
        // the host is written in the bracketed form.
        const std::string hostKey = readText(d / "hostkey.pub");
        writeFile(d / "known_hosts",
                  "[127.0.0.1]:" + std::to_string(m_port) + " " + hostKey.substr(0, hostKey.rfind(' ')) + "\n");
        // The alias cvtest resolves to the local sshd. With StrictHostKeyChecking and the global
        // file set to /dev/null, only the key written above is accepted.
        writeFile(d / "ssh_config",
                  "Host cvtest\n  HostName 127.0.0.1\n  Port " + std::to_string(m_port) + "\n  User " + userName()
                      + "\n  IdentityFile " + (d / "userkey").string() + "\n  IdentitiesOnly yes\n  UserKnownHostsFile "
                      + (d / "known_hosts").string()
                      + "\n  GlobalKnownHostsFile /dev/null\n  StrictHostKeyChecking yes\n");
        // The wrapper scripts add -F with the test's config to every ssh and scp call, so the
        // tunnel manager can run them with plain arguments.
        for (const auto& [name, program] : {std::pair{"ssh", kSsh}, std::pair{"scp", kScp}})
            writeFile(d / name,
                      "#!/bin/sh\nexec " + program.string() + " -F '" + (d / "ssh_config").string() + "' \"$@\"\n",
                      fs::perms::owner_all);
    }

    // The tunnel manager is pointed at the wrapper scripts and the shipped client script;
    // everything else comes from quietServices.
    void launch()
    {
        AppDelegate::Services services = quietServices();
        SSHTunnelManager::Options tunnels;
        tunnels.sshProgram = m_dir.path() / "ssh";
        tunnels.scpProgram = m_dir.path() / "scp";
        tunnels.clientScript = kRemoteClient;
        services.tunnelOptions = tunnels;
        m_delegate = std::make_unique<AppDelegate>(std::move(services));
        m_delegate->applicationDidFinishLaunching();
    }

    // Returns the client's standard output, or an empty string when it did not finish within
    // runToEnd's limit.
    std::string control(const QStringList& arguments)
    {
        QProcess client;
        start(client, kClient, arguments);
        return runToEnd(client).output;
    }

    // Members are initialized in declaration order, and m_socket's initializer reads
    // m_home.path(), so m_home has to stay above it.
    TempHome m_home;
    ScopedTempDir m_dir{"cv-ssh"};
    ScopedEnv m_socket{"CORVELLE_SOCKET", (m_home.path() / "corvelle.sock").string()};
    fs::path m_remoteHome;
    std::uint16_t m_port = 0;
    // Members are destroyed in reverse order, so m_delegate goes before m_sshd, matching the order
    // in TearDown.
    QProcess m_sshd;
    std::unique_ptr<AppDelegate> m_delegate;
};

} // namespace

TEST_F(RemoteTunnelEndToEndTest, ARemoteAgentsRequestIsListedWithItsHostAndDecidedHere)
{
    launch();
    // The outer optional stays empty until the callback runs; an empty inner one means success,
    // and a string inside is the error.
    std::optional<std::optional<std::string>> added;
    m_delegate->tunnels().addServer("cvtest", [&](std::optional<std::string> error) { added = std::move(error); });
    ASSERT_TRUE(spinUntil([&] { return added.has_value(); }, 40s));
    // The message is built only on failure, which is when the inner optional holds an error string
    // to print.
    ASSERT_EQ(*added, std::nullopt) << **added;

    // Deployed: the client, Claude Code's hooks on the remote, and the saved host.
    const fs::path deployed = m_remoteHome / ".corvelle/corvelle-hook.py";
    EXPECT_EQ(readText(deployed), readText(kRemoteClient));
    const auto settings = parseJson(readText(m_remoteHome / ".claude/settings.json"));
    ASSERT_TRUE(settings);
    EXPECT_NE(dumpJson((*settings)["hooks"]["PermissionRequest"]).find("corvelle-hook.py"), std::string::npos);
    // SSHRemote::load has to return exactly this one entry, with the remote home the session
    // script set.
    const std::vector<SSHServer> saved{{"cvtest", m_remoteHome.string(), true}};
    EXPECT_EQ(SSHRemote::load(), saved);

    // The tunnel comes up and publishes the far end of our socket on the remote.
    const fs::path farEnd = m_remoteHome / ".corvelle/corvelle.sock";
    // The socket file appears on the remote only once ssh has set up the forwarding.
    ASSERT_TRUE(spinUntil([&] { return fs::exists(farEnd); }, 30s)) << "no forwarded socket on the remote";
    EXPECT_TRUE(spinUntil([&] { return m_delegate->tunnels().state("cvtest").kind == TunnelState::Kind::up; }, 15s));

    // Claude Code on the remote runs the deployed client for a permission request.
    QProcess agent;
    // HOME points the deployed client at the remote home, where the forwarded socket lies.
    // CORVELLE_SOCKET is removed so the local socket path set for this test is not passed on to
    // the agent.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", QString::fromStdString(m_remoteHome.string()));
    environment.remove("CORVELLE_SOCKET");
    agent.setProcessEnvironment(environment);
    start(agent, kPython, {QString::fromStdString(deployed.string())});
    ASSERT_TRUE(agent.waitForStarted(10000));
    // The request goes in on standard input, and closing the write channel marks its end.
    agent.write(R"({"hook_event_name":"PermissionRequest","session_id":"remote-s1","cwd":"/srv/app",)"
                R"("tool_name":"Bash","tool_input":{"command":"make deploy"}})");
    agent.closeWriteChannel();

    // The store has to hold the request before "list" is asked, or the list could come back empty.
    ASSERT_TRUE(spinUntil([&] { return !m_delegate->store().pending().empty(); }, 20s));
    const auto listed = parseJson(control({"list"}));
    ASSERT_TRUE(listed) << "no list reply";
    ASSERT_EQ((*listed)["pending"].size(), 1u);
    EXPECT_EQ((*listed)["pending"][0]["detail"], "make deploy");
    EXPECT_EQ((*listed)["pending"][0]["host"], "cvtest") << dumpJson(*listed);
    EXPECT_EQ(m_delegate->store().pending().front().inbound.host, "cvtest");

    // The request is decided by its session id; the client's reply has to carry "ok":true.
    EXPECT_NE(control({"approve", "--session", "remote-s1"}).find("\"ok\":true"), std::string::npos);
    // The agent exits only once it has the decision, so its output is the hook's answer.
    const auto answer = runToEnd(agent);
    EXPECT_EQ(answer.code, 0);
    const auto decision = parseJson(answer.output);
    ASSERT_TRUE(decision) << answer.output;
    EXPECT_EQ((*decision)["hookSpecificOutput"]["decision"]["behavior"], "allow");

    // A control message sent into the tunnel's far end gets no answer and changes nothing.
    auto control = CVInbound::make(CVMessageType::control, "cli", "list");
    // The send runs on another thread so that the GUI thread can keep spinning; a reply of nullopt
    // means nothing answered.
    auto refused = std::async(std::launch::async, [&] { return IPCClient::sendControl(control, farEnd.string(), 10); });
    ASSERT_TRUE(spinUntil([&] { return refused.wait_for(0s) == std::future_status::ready; }, 15s));
    EXPECT_EQ(refused.get(), std::nullopt);
}
