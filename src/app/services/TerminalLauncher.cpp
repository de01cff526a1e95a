/*
 * Builds and starts a new terminal window that runs one shell command line. commandFor picks the
 * terminal program from the configured command, then $TERMINAL, then x-terminal-emulator, resolves
 * it through a Lookup and appends "-e", "/bin/sh", "-c" and the line. DesktopTerminalLauncher::run
 * feeds it the stored setting, the environment and systemLookup, picks a working folder and hands
 * the argument list to ProcessRunner. shared() gives the test override when one is set, else a
 * function-local desktop launcher; both accessors check for the main thread.
 */
#include "app/services/TerminalLauncher.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "core/base/Log.h"
#include "core/base/OwningThread.h"
#include "core/terminal/ProcessRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <filesystem>
#include <string>
#include <vector>

namespace corvelle
{
namespace
{

// The launcher set by setShared, not owned; while null, shared() gives the built-in desktop
// launcher.
TerminalLauncher* g_override = nullptr;

// An absolute path passes only when it names an existing executable file, and comes back as
// written; a bare name is searched on PATH, and an empty string means not found.
QString systemLookup(const QString& program)
{
    if (QDir::isAbsolutePath(program)) {
        const QFileInfo file(program);
        return file.isFile() && file.isExecutable() ? program : QString();
    }
    return QStandardPaths::findExecutable(program);
}

// A terminal command as the user wrote it: the program and its own arguments.
std::optional<std::vector<QString>> program(const QString& command, const TerminalLauncher::Lookup& lookup)
{
    // Words split at blanks with double quotes grouping and no shell expansion: `"my term" --tab`
    // gives the program "my term" and one argument; a blank command gives no words and so none.
    const QStringList words = QProcess::splitCommand(command);
    if (words.isEmpty())
        return std::nullopt;
    // Only the first word is looked up; the other words pass through unchanged after the resolved
    // path.
    const QString path = lookup(words.front());
    if (path.isEmpty())
        return std::nullopt;
    std::vector<QString> arguments{path};
    for (qsizetype i = 1; i < words.size(); ++i)
        arguments.push_back(words[i]);
    return arguments;
}

} // namespace

TerminalLauncher::~TerminalLauncher() = default;

TerminalLauncher& TerminalLauncher::shared()
{
    OwningThread::checkMainThread("TerminalLauncher::shared");
    static DesktopTerminalLauncher desktop;
    return g_override ? *g_override : desktop;
}

void TerminalLauncher::setShared(TerminalLauncher* launcher)
{
    OwningThread::checkMainThread("TerminalLauncher::setShared");
    g_override = launcher;
}

std::optional<std::vector<QString>> TerminalLauncher::commandFor(const std::string& line,
                                                                 const std::optional<QString>& configured,
                                                                 const std::optional<QString>& environment,
                                                                 const Lookup& lookup)
{
    // An argument cannot hold NUL: the line would be cut short.
    if (line.empty() || line.find('\0') != std::string::npos)
        return std::nullopt;
    // The first non-blank source wins even when its program cannot be found: a configured command
    // naming a missing program gives none and does not fall back to $TERMINAL.
    std::optional<std::vector<QString>> terminal;
    if (configured && !configured->trimmed().isEmpty())
        terminal = program(*configured, lookup);
    else if (environment && !environment->trimmed().isEmpty())
        terminal = program(*environment, lookup);
    else
        terminal = program(QStringLiteral("x-terminal-emulator"), lookup);
    if (!terminal)
        return std::nullopt;
    // The line stays one argument after "-c": "git diff; read" becomes [..., "-e", "/bin/sh",
    // "-c", "git diff; read"], so only the shell inside the terminal reads its quotes and
    // semicolons.
    terminal->insert(
        terminal->end(),
        {QStringLiteral("-e"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), QString::fromStdString(line)});
    return terminal;
}

bool DesktopTerminalLauncher::run(const std::string& line,
                                  const std::string& purpose,
                                  const std::optional<std::string>& workingFolder)
{
    std::optional<QString> environment;
    // A $TERMINAL that is set but blank is passed on, and commandFor then treats it as absent.
    if (qEnvironmentVariableIsSet("TERMINAL"))
        environment = qEnvironmentVariable("TERMINAL");
    const auto command = commandFor(line, CVSettings::terminalCommand.stored(), environment, systemLookup);
    if (!command) {
        logLine("Corvelle: no terminal to run the command in (" + purpose + ")");
        return false;
    }
    // A relative, missing or non-folder path leaves the home folder.
    QString folder = QDir::homePath();
    if (workingFolder) {
        const QFileInfo info(QString::fromStdString(*workingFolder));
        if (info.isAbsolute() && info.isDir())
            folder = info.filePath();
    }
    std::vector<std::string> argv;
    for (const QString& word : *command)
        argv.push_back(word.toStdString());
    // A failed start is logged with the resolved program path and the purpose.
    if (!ProcessRunner::start(argv, std::filesystem::path(folder.toStdString()))) {
        logLine("Corvelle: could not start " + command->front().toStdString() + " (" + purpose + ")");
        return false;
    }
    return true;
}

} // namespace corvelle
