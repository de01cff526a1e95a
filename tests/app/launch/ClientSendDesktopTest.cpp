// The built application on a real X desktop: `corvelle send` and `corvelle model` type into the
// session's own terminal window, for a plain xterm and for a terminal whose program path names it
// "Terminal" (as GNOME Terminal's and Xfce Terminal's do), even while another window is in front.
#include "support/AppDesktopTest.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

using corvelle::testing::XDesktop;

namespace
{

const QString kApp = QStringLiteral(CORVELLE_MACOS_DIR "/Corvelle");
const QString kHook = QStringLiteral(CORVELLE_HELPERS_DIR "/corvelle-hook");
const QString kClient = QStringLiteral(CORVELLE_HELPERS_DIR "/corvelle");

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString shellQuoted(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

class ClientSendDesktopTest : public corvelle::testing::AppDesktopTest
{
protected:
    void SetUp() override
    {
        startDesktop({"xdotool", "xterm"}, "{\"welcomeSeen\": true}\n");
    }

    int client(const QStringList& arguments, QString* out = nullptr)
    {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.start(kClient, arguments);
        if (!process.waitForFinished(30000))
            return -1;
        if (out)
            *out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        return process.exitCode();
    }

    /// Starts `program` (an xterm) as an agent's terminal: the hook announces session `id` from
    /// inside it, then whatever is typed there is written, line by line, to `transcript`.
    bool startSession(const QString& program, const QString& id, const QString& transcript)
    {
        const QString event = path("event-") + id + QStringLiteral(".json");
        QFile file(event);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(
            QStringLiteral(R"({"session_id":"%1","hook_event_name":"SessionStart","cwd":"%2","source":"startup"})")
                .arg(id, m_dir.path())
                .toUtf8());
        file.close();
        QProcessEnvironment environment = m_env;
        // The test may itself run inside a multiplexer or another terminal; the session's
        // terminal is the xterm alone.
        for (const char* name : {"TMUX",
                                 "TMUX_PANE",
                                 "TERM_PROGRAM",
                                 "WEZTERM_PANE",
                                 "KITTY_WINDOW_ID",
                                 "KITTY_LISTEN_ON",
                                 "ZELLIJ",
                                 "TERMINAL_EMULATOR",
                                 "GHOSTTY_RESOURCES_DIR",
                                 "ALACRITTY_WINDOW_ID"})
            environment.remove(QString::fromUtf8(name));
        // The shell stays (no exec) so that its command line, which names the agent, keeps the
        // session alive in the eyes of the liveness check, as a running agent would; with only
        // `cat` on the terminal the session would end at that check's next look.
        const QString line = QStringLiteral("%1 --source claude < %2; cat > %3")
                                 .arg(shellQuoted(kHook), shellQuoted(event), shellQuoted(transcript));
        return m_desktop.startProgram(program,
                                      {QStringLiteral("-title"),
                                       id,
                                       QStringLiteral("-e"),
                                       QStringLiteral("/bin/sh"),
                                       QStringLiteral("-c"),
                                       line},
                                      environment)
               != nullptr;
    }
};

TEST_F(ClientSendDesktopTest, SendAndModelTypeIntoTheSessionsOwnTerminal)
{
    QProcess* app = m_desktop.startProgram(kApp, {}, m_env);
    ASSERT_TRUE(app);
    ASSERT_TRUE(XDesktop::waitFor([&] { return client({QStringLiteral("list")}) == 0; }, 30000))
        << app->readAllStandardError().toStdString();

    // A terminal whose program path holds "terminal" is named "Terminal" by the hook.
    const QString xterm = QStandardPaths::findExecutable(QStringLiteral("xterm"));
    const QString namedTerminal = path("xfce4-terminal");
    ASSERT_TRUE(QFile::copy(xterm, namedTerminal));
    ASSERT_TRUE(QFile::setPermissions(namedTerminal, QFile::permissions(xterm)));

    struct Case
    {
        const char* name;
        QString program;
        QString id;
        const char* terminalInList;
    };
    const Case cases[] = {
        {"xterm", xterm, QStringLiteral("aaaa1111-xterm"), nullptr},
        {"a terminal named Terminal", namedTerminal, QStringLiteral("bbbb2222-named"), R"("terminal":"Terminal")"},
    };
    QString previousWindow;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString transcript = path("typed-") + c.id;
        ASSERT_TRUE(startSession(c.program, c.id, transcript));
        QString listed;
        ASSERT_TRUE(XDesktop::waitFor(
            [&] {
                client({QStringLiteral("list")}, &listed);
                return listed.contains(c.id) && listed.contains(QLatin1String("\"tty\""));
            },
            30000))
            << listed.toStdString();
        if (c.terminalInList) {
            EXPECT_TRUE(listed.contains(QLatin1String(c.terminalInList))) << listed.toStdString();
        }
        const QString window =
            xdotool({QStringLiteral("search"), QStringLiteral("--name"), QLatin1Char('^') + c.id + QLatin1Char('$')})
                .section(QLatin1Char('\n'), 0, 0);
        ASSERT_FALSE(window.isEmpty());
        // Another window is in front when the client asks.
        if (!previousWindow.isEmpty()) {
            xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), previousWindow});
            ASSERT_TRUE(
                XDesktop::waitFor([&] { return xdotool({QStringLiteral("getactivewindow")}) == previousWindow; }));
        }

        QString reply;
        EXPECT_EQ(client({QStringLiteral("send"),
                          QStringLiteral("--session"),
                          c.id.left(8),
                          QStringLiteral("--detail"),
                          QStringLiteral("hello from the client")},
                         &reply),
                  0);
        EXPECT_EQ(reply, QStringLiteral(R"({"ok":true})"));
        EXPECT_TRUE(
            XDesktop::waitFor([&] { return readText(transcript) == QStringLiteral("hello from the client\n"); }, 20000))
            << readText(transcript).toStdString();
        EXPECT_EQ(xdotool({QStringLiteral("getactivewindow")}), window) << "typed into another window";

        EXPECT_EQ(client({QStringLiteral("model"),
                          QStringLiteral("--session"),
                          c.id.left(8),
                          QStringLiteral("--detail"),
                          QStringLiteral("opus")},
                         &reply),
                  0);
        EXPECT_EQ(reply, QStringLiteral(R"({"ok":true})"));
        EXPECT_TRUE(XDesktop::waitFor(
            [&] { return readText(transcript) == QStringLiteral("hello from the client\n/model opus\n"); }, 20000))
            << readText(transcript).toStdString();
        previousWindow = window;
    }
}

} // namespace
