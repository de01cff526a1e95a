#pragma once

#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

#include <filesystem>
#include <string>

namespace corvelle::testing
{

/// A temporary folder that serves as HOME for the life of the object, with XDG_CONFIG_HOME unset
/// so that ~/.config is the one inside it; the previous values come back and the folder is
/// removed when it goes.
class ScopedTempHome
{
public:
    explicit ScopedTempHome(const std::string& prefix = "cv-test")
        : m_folder(prefix)
        , m_home("HOME", m_folder.path().string())
        // The agents' XDG folders must not point into the caller's real home.
        , m_config("XDG_CONFIG_HOME", std::nullopt)
    {
    }

    const std::filesystem::path& path() const
    {
        return m_folder.path();
    }

private:
    // Declared in this order so HOME is given back before the folder goes.
    ScopedTempDir m_folder;
    ScopedEnv m_home;
    ScopedEnv m_config;
};

} // namespace corvelle::testing
