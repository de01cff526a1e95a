#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

#include <filesystem>
#include <map>
#include <string>

namespace corvelle::testing
{

/// A tmux server of its own on a private socket inside `folder`, started with a clean
/// environment and no configuration file, and ended with the object.
class PrivateTmux
{
public:
    explicit PrivateTmux(const std::filesystem::path& folder)
        : m_folder(folder)
        , m_socket(QString::fromStdString((folder / "tmux.sock").string()))
    {
    }
    ~PrivateTmux()
    {
        if (m_started)
            tmux({QStringLiteral("kill-server")});
    }
    PrivateTmux(const PrivateTmux&) = delete;
    PrivateTmux& operator=(const PrivateTmux&) = delete;

    /// Starts the server with one window named `name` running `command`; gives its pane id
    /// ("%0"), empty on failure.
    QString start(const QString& name, const QString& command)
    {
        m_started = true;
        return tmux({QStringLiteral("new-session"),
                     QStringLiteral("-d"),
                     QStringLiteral("-P"),
                     QStringLiteral("-F"),
                     QStringLiteral("#{pane_id}"),
                     QStringLiteral("-s"),
                     QStringLiteral("main"),
                     QStringLiteral("-n"),
                     name,
                     QStringLiteral("-x"),
                     QStringLiteral("160"),
                     QStringLiteral("-y"),
                     QStringLiteral("40"),
                     command});
    }
    /// A new window (which becomes the active one); gives its pane id.
    QString newWindow(const QString& name, const QString& command)
    {
        return tmux({QStringLiteral("new-window"),
                     QStringLiteral("-P"),
                     QStringLiteral("-F"),
                     QStringLiteral("#{pane_id}"),
                     QStringLiteral("-n"),
                     name,
                     command});
    }
    /// Splits the window of `pane` (the new pane becomes the active one); gives its pane id.
    QString split(const QString& pane, const QString& command)
    {
        return tmux({QStringLiteral("split-window"),
                     QStringLiteral("-P"),
                     QStringLiteral("-F"),
                     QStringLiteral("#{pane_id}"),
                     QStringLiteral("-t"),
                     pane,
                     command});
    }
    /// `format` expanded for `target`.
    QString query(const QString& target, const QString& format)
    {
        return tmux({QStringLiteral("display-message"), QStringLiteral("-p"), QStringLiteral("-t"), target, format});
    }
    QString capture(const QString& pane)
    {
        return tmux({QStringLiteral("capture-pane"), QStringLiteral("-p"), QStringLiteral("-t"), pane});
    }
    /// The identifier variables an agent in `pane` would report.
    std::map<std::string, std::string> meta(const QString& pane) const
    {
        return {{"TMUX", m_socket.toStdString() + ",1,0"}, {"TMUX_PANE", pane.toStdString()}};
    }
    /// Waits until the screen of `pane` holds `text`.
    bool waitForText(const QString& pane, const QString& text, int ms = 15000)
    {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired()) {
            if (capture(pane).contains(text))
                return true;
            QThread::msleep(30);
        }
        return capture(pane).contains(text);
    }

    QString tmux(QStringList arguments)
    {
        arguments.prepend(QStringLiteral("/dev/null"));
        arguments.prepend(QStringLiteral("-f"));
        arguments.prepend(m_socket);
        arguments.prepend(QStringLiteral("-S"));
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(m_folder.string()));
        environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("/usr/bin/tmux"), arguments);
        if (!process.waitForFinished(15000)) {
            process.kill();
            process.waitForFinished(1000);
            return {};
        }
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

private:
    std::filesystem::path m_folder;
    QString m_socket;
    bool m_started = false;
};

} // namespace corvelle::testing
