#pragma once

#include "core/agents/HookEditing.h"
#include "core/base/Json.h"

#include <string>

namespace corvelle
{

/// The editor of OpenCode's "opencode.json": our plug-in file registered in its "plugin" list.
class OpenCodeEditor
{
public:
    static Json registered(const Json& configuration, const std::string& pluginPath);
    static Json unregistered(const Json& configuration);
    /// The one event "plugin": installed when any plug-in path of ours is listed, current when
    /// `pluginPath` is listed and the file is there (`pluginPresent`).
    static HookEditing::ReadBack readBack(const Json& configuration, const std::string& pluginPath, bool pluginPresent);
};

} // namespace corvelle
