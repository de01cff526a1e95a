#pragma once

namespace corvelle
{

class PreviewRegistry;

/// The command palette's and the file tray's states for the preview tool.
void registerPalettePreviews(PreviewRegistry& registry);

} // namespace corvelle
