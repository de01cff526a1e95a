#pragma once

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
};

} // namespace corvelle
