#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdlib.h>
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
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        m_path = ::mkdtemp(pattern.data());
        if (const char* home = std::getenv("HOME"))
            m_previous = home;
        if (const char* config = std::getenv("XDG_CONFIG_HOME"))
            m_previousConfig = config;
        ::setenv("HOME", m_path.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    ~ScopedTempHome()
    {
        if (m_previous)
            ::setenv("HOME", m_previous->c_str(), 1);
        else
            ::unsetenv("HOME");
        if (m_previousConfig)
            ::setenv("XDG_CONFIG_HOME", m_previousConfig->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScopedTempHome(const ScopedTempHome&) = delete;
    ScopedTempHome& operator=(const ScopedTempHome&) = delete;

    const std::filesystem::path& path() const
    {
        return m_path;
    }

private:
    std::filesystem::path m_path;
    std::optional<std::string> m_previous;
    std::optional<std::string> m_previousConfig;
};

} // namespace corvelle::testing
