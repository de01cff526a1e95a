#pragma once

#include "core/base/Result.h"

#include <QString>

namespace corvelle
{

/// Starting the application at login. On this platform it is an XDG autostart entry,
/// `$XDG_CONFIG_HOME/autostart/corvelle.desktop`, that runs the application's executable.
class LoginItem
{
public:
    /// `executable` is the program the entry starts; `autostartFolder` defaults to the user's.
    explicit LoginItem(QString executable, QString autostartFolder = QString());

    bool isEnabled() const;
    /// Writes or removes the entry; the error says why it could not.
    Result<void> setEnabled(bool enabled);
    /// Points an entry that is there at this executable when it starts another one (a copy
    /// installed since, or the build folder a later install replaced); true when it was rewritten.
    /// A missing or switched-off entry is left alone.
    Result<bool> followExecutable();

    QString entryPath() const;

private:
    QString m_executable;
    QString m_folder;
};

} // namespace corvelle
