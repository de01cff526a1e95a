#pragma once

#include <QString>

#include <filesystem>

namespace corvelle
{

/// The fonts the application ships in its bundle ("Contents/Resources/fonts"): the Material
/// Icons font behind the symbol icons, and Comfortaa for the rounded design. They are added to
/// the application's font database once, on first use, so a machine without those packages
/// still draws them.
namespace KitFonts
{

/// Adds the bundle's fonts the first time it is called; later calls do nothing. Needs the
/// application object. A missing font folder is logged once.
void ensureLoaded();

/// Adds every font file in `folder` to the application's font database; returns how many were
/// added.
int loadFolder(const std::filesystem::path& folder);

/// The family of the icon font, or empty when neither the bundle nor the system has it.
QString iconFamily();
/// The family of the rounded design, or empty when it is not available.
QString roundedFamily();
/// The system's sans-serif family: the default design.
QString defaultFamily();
/// The family of the monospaced design.
QString monospacedFamily();

} // namespace KitFonts
} // namespace corvelle
