#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdlib.h>
#include <string>

namespace corvelle::testing
{

/// A temporary folder that serves as HOME for the life of the object; the previous HOME comes
/// back and the folder is removed when it goes.
class ScopedTempHome
{
public:
    explicit ScopedTempHome(const std::string& prefix = "cv-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        m_path = ::mkdtemp(pattern.data());
        if (const char* home = std::getenv("HOME"))
            m_previous = home;
        ::setenv("HOME", m_path.c_str(), 1);
    }
    ~ScopedTempHome()
    {
        if (m_previous)
            ::setenv("HOME", m_previous->c_str(), 1);
        else
            ::unsetenv("HOME");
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
};

} // namespace corvelle::testing
