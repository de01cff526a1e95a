#include "platform/LoginItem.h"

#include "core/base/FileIO.h"

#include <QDir>
#include <QFile>

#include <string_view>

namespace corvelle
{
namespace
{

// An autostart entry is a few lines.
constexpr std::size_t kEntryLimit = 1u << 20;

QString defaultAutostartFolder()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/autostart");
}

// Desktop entries take Exec arguments with their own quoting: quote the path and escape what
// the format reserves inside quotes.
QString quoteExec(const QString& path)
{
    QString escaped;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            escaped += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            escaped += QLatin1Char('%');
        escaped += c;
    }
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

LoginItem::LoginItem(QString executable, QString autostartFolder)
    : m_executable(std::move(executable))
    , m_folder(autostartFolder.isEmpty() ? defaultAutostartFolder() : std::move(autostartFolder))
{
}

QString LoginItem::entryPath() const
{
    return m_folder + QStringLiteral("/corvelle.desktop");
}

bool LoginItem::isEnabled() const
{
    // Only a regular file is read: a named pipe at the path would hold the settings window.
    const auto content = readFile(QFile::encodeName(entryPath()).toStdString(), kEntryLimit);
    if (!content)
        return false;
    const std::string_view text = *content;
    return text.find("[Desktop Entry]") != std::string_view::npos
           && text.find("\nHidden=true") == std::string_view::npos;
}

Result<bool> LoginItem::followExecutable()
{
    if (!isEnabled())
        return false;
    const auto content = readFile(QFile::encodeName(entryPath()).toStdString(), kEntryLimit);
    const std::string line = "\nExec=" + quoteExec(m_executable).toStdString() + "\n";
    if (content && content->find(line) != std::string::npos)
        return false;
    if (auto written = setEnabled(true); !written)
        return written.error();
    return true;
}

Result<void> LoginItem::setEnabled(bool enabled)
{
    if (!enabled) {
        if (QFile::exists(entryPath()) && !QFile::remove(entryPath()))
            return Error{0, "cannot remove " + entryPath().toStdString()};
        return {};
    }
    if (!QDir().mkpath(m_folder))
        return Error{0, "cannot create " + m_folder.toStdString()};
    const QString content = QStringLiteral("[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Name=Corvelle\n"
                                           "Comment=Control surface for command-line coding agents\n"
                                           "Exec=%1\n"
                                           "Terminal=false\n"
                                           "X-GNOME-Autostart-enabled=true\n")
                                .arg(quoteExec(m_executable));
    return writeFileAtomic(QFile::encodeName(entryPath()).toStdString(), content.toStdString(), 0644);
}

} // namespace corvelle
