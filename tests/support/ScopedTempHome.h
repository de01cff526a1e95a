#pragma once

#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

#include <filesystem>
#include <string>

namespace corvelle::testing
{

/// A temporary folder that serves as HOME for the life of the object; the previous HOME comes
/// back and the folder is removed when it goes.
class ScopedTempHome
{
public:
    explicit ScopedTempHome(const std::string& prefix = "cv-test")
        : m_folder(prefix)
        , m_home("HOME", m_folder.path().string())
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
};

} // namespace corvelle::testing
