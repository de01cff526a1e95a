/*
 * Tests TerminalLauncher in two ways. commandFor is checked as a pure function, with lookupIn
 * taking the place of a real program search, for the order in which it picks the configured
 * command, then TERMINAL, then x-terminal-emulator, and for how it appends "-e /bin/sh -c" and the
 * line. run is then driven end to end through the terminalCommand setting, pointed at a shell
 * script that records its working folder and executes whatever follows -e.
 */
#include "app/services/TerminalLauncher.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

using namespace corvelle;

namespace
{

// Returns the resolved path, or an empty string for "not found". The alacritty and st cases rely
// on that empty result.
QString lookupIn(const QString& program)
{
    // Only these exist on the fake system.
    if (program == QStringLiteral("x-terminal-emulator"))
        return QStringLiteral("/usr/bin/x-terminal-emulator");
    if (program == QStringLiteral("kitty"))
        return QStringLiteral("/opt/kitty/bin/kitty");
    if (program == QStringLiteral("/usr/local/bin/foot"))
        return program;
    return {};
}

// Builds the expected argv: each fixed word, then the whole shell line as one last argument, never
// split at its spaces or quotes.
std::vector<QString> expected(std::initializer_list<const char*> words, const std::string& line)
{
    std::vector<QString> result;
    for (const char* word : words)
        result.push_back(QString::fromUtf8(word));
    result.push_back(QString::fromStdString(line));
    return result;
}

} // namespace

TEST(TerminalLauncher, ChoosesTheConfiguredTerminalThenTERMINALThenTheSystemOne)
{
    // The quoted space in '/a b' shows that the line reaches sh -c as a single argument.
    const std::string line = "cd '/a b' && git diff HEAD";
    struct Case
    {
        const char* name;
        std::optional<QString> configured;
        std::optional<QString> environment;
        std::optional<std::vector<QString>> command;
    };
    // The configured string is split like a shell command line, so "my term" becomes one argument
    // without its quotes. When the configured or TERMINAL program does not resolve, the result is
    // nullopt rather than a fallback to the next choice.
    const Case cases[] = {
        {"nothing set",
         std::nullopt,
         std::nullopt,
         expected({"/usr/bin/x-terminal-emulator", "-e", "/bin/sh", "-c"}, line)},
        {"TERMINAL",
         std::nullopt,
         QStringLiteral("kitty"),
         expected({"/opt/kitty/bin/kitty", "-e", "/bin/sh", "-c"}, line)},
        {"configured wins, with its own arguments",
         QStringLiteral("/usr/local/bin/foot --app-id \"my term\""),
         QStringLiteral("kitty"),
         expected({"/usr/local/bin/foot", "--app-id", "my term", "-e", "/bin/sh", "-c"}, line)},
        {"blank configuration is no configuration",
         QStringLiteral("  "),
         std::nullopt,
         expected({"/usr/bin/x-terminal-emulator", "-e", "/bin/sh", "-c"}, line)},
        {"configured program missing", QStringLiteral("alacritty"), QStringLiteral("kitty"), std::nullopt},
        {"TERMINAL missing", std::nullopt, QStringLiteral("st"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalLauncher::commandFor(line, c.configured, c.environment, lookupIn), c.command);
    }
    // The length 3 keeps the embedded NUL, which a plain literal would cut off. A line with a NUL,
    // like an empty line, yields no command.
    EXPECT_EQ(TerminalLauncher::commandFor(std::string("a\0b", 3), std::nullopt, std::nullopt, lookupIn), std::nullopt);
    EXPECT_EQ(TerminalLauncher::commandFor("", std::nullopt, std::nullopt, lookupIn), std::nullopt);
}

TEST(TerminalLauncher, RunsTheLineUnchangedInTheWorkingFolder)
{
    corvelle::testing::TempHome home;
    const QString folder = QString::fromStdString(home.path().string());
    // A stand-in terminal: records its working folder and runs what follows -e.
    const QString terminal = folder + QStringLiteral("/fake terminal");
    {
        std::ofstream script(terminal.toStdString());
        // The script records pwd under $HOME, skips every argument up to and including -e, then
        // execs the rest, i.e. /bin/sh -c line. The test reads the result from the TempHome
        // folder, so $HOME must be that folder.
        script << "#!/bin/sh\npwd > \"$HOME/cwd\"\nwhile [ \"$1\" != -e ]; do shift; done\nshift\nexec \"$@\"\n";
    }
    ::chmod(terminal.toLocal8Bit().constData(), 0755);
    // The path is quoted because it contains a space. --flag checks that extra configured
    // arguments are passed along and skipped before -e.
    CVSettings::d().set(CVSettings::terminalCommand.key, QStringLiteral("\"%1\" --flag").arg(terminal));
    const QString work = folder + QStringLiteral("/work dir");
    ASSERT_TRUE(QDir().mkpath(work));

    // An escaped double quote, a single-quoted backslash and an embedded newline must all survive
    // untouched, giving exactly "quote\"d|back\\slash|second\n".
    const std::string line = "printf '%s|' \"quote\\\"d\" 'back\\slash' > \"$HOME/out\"\necho second >> \"$HOME/out\"";
    // run returns once the terminal is started, and the script then runs on its own, so the files
    // are polled for.
    ASSERT_TRUE(TerminalLauncher::shared().run(line, "showing the diff", work.toStdString()));
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    QDeadlineTimer deadline(15000);
    // The second command runs last, so waiting for its "second\n" means both commands have
    // finished.
    while (!read(folder + QStringLiteral("/out")).endsWith(QStringLiteral("second\n")) && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(read(folder + QStringLiteral("/out")), QStringLiteral("quote\"d|back\\slash|second\n"));
    EXPECT_EQ(read(folder + QStringLiteral("/cwd")), work + QStringLiteral("\n"));

    // A terminal path that cannot be found makes run report failure instead of succeeding
    // silently.
    CVSettings::d().set(CVSettings::terminalCommand.key, QStringLiteral("/nonexistent/terminal"));
    EXPECT_FALSE(TerminalLauncher::shared().run("true", "resuming the session"));
}
