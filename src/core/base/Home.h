#pragma once

#include <filesystem>

namespace corvelle
{

/// The user's home folder: $HOME when set and non-empty, else the password database's entry.
/// Read on every call, so tests can point HOME at a temporary folder.
std::filesystem::path homeFolder();

} // namespace corvelle
