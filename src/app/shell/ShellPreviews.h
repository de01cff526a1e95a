#pragma once

namespace corvelle
{

class PreviewRegistry;

/// The setup guide, the hook-change review, the status menu and the tray icon for `cv-preview`.
void registerShellPreviews(PreviewRegistry& registry);

} // namespace corvelle
