#pragma once

namespace corvelle
{

class PreviewRegistry;

/// The SSH Remote, Labs and About panes under their headers, for cv-preview.
void registerSSHLabsAboutPreviews(PreviewRegistry& registry);

} // namespace corvelle
