#pragma once

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace corvelle::testing
{

/// A fresh private folder under the system's temporary folder, removed with everything in it
/// when the object goes. Each test gets its own, so tests run in parallel without meeting.
class ScopedTempDir
{
public:
    explicit ScopedTempDir(const std::string& prefix = "cv-test")
        : ScopedTempDir(prefix, std::filesystem::temp_directory_path())
    {
    }
    /// In `base` instead: "/tmp" keeps socket paths inside their short limit whatever TMPDIR says.
    ScopedTempDir(const std::string& prefix, const std::filesystem::path& base)
    {
        std::string pattern = (base / (prefix + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder from " + pattern);
        m_path = pattern;
    }
    ~ScopedTempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScopedTempDir(const ScopedTempDir&) = delete;
    ScopedTempDir& operator=(const ScopedTempDir&) = delete;

    const std::filesystem::path& path() const
    {
        return m_path;
    }
    /// The path of `name` inside the folder.
    std::filesystem::path operator/(const std::filesystem::path& name) const
    {
        return m_path / name;
    }

private:
    std::filesystem::path m_path;
};

} // namespace corvelle::testing
