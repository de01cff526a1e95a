#pragma once

#include <filesystem>
#include <optional>

namespace corvelle
{

/// Where the application's bundle and the programs that ship inside it are. The bundle is
/// found from the running executable, which sits at "Corvelle.app/Contents/MacOS/Corvelle";
/// a program that does not sit in such a layout (a test) has no bundle unless one is set.
namespace AppLayout
{

/// The "Corvelle.app" folder, or absent when the running program is not inside one.
std::optional<std::filesystem::path> bundle();
/// "Contents/Resources" of the bundle.
std::optional<std::filesystem::path> resources();
/// The hook program and the command-line tool shipped in the bundle ("Contents/Helpers/…").
std::optional<std::filesystem::path> hookProgram();
std::optional<std::filesystem::path> commandLineTool();

/// Finds the bundle from `executable` instead of the running program; absent restores that.
void setExecutableOverride(std::optional<std::filesystem::path> executable);

/// The bundle folder of an executable laid out as ".../Corvelle.app/Contents/MacOS/<name>".
std::optional<std::filesystem::path> bundleOf(const std::filesystem::path& executable);

} // namespace AppLayout
} // namespace corvelle
