#pragma once

#include <QString>

#include <optional>

namespace corvelle
{

/// Renders the style gallery at twice its size (1,492 pixels wide) and writes it as a PNG file
/// to `path`, taken literally (a relative path is the working folder's; "~" is not expanded).
/// The file is replaced whole or not at all. Gives the reason on failure, none on success.
/// Needs the GUI application object; paints without a window.
std::optional<QString> exportInterfaceStyleGallery(const QString& path);

} // namespace corvelle
