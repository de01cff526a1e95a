#pragma once

namespace corvelle
{

class PreviewRegistry;

/// The Shortcuts pane as the settings window shows it, in its states.
void registerShortcutsPanePreviews(PreviewRegistry& registry);

} // namespace corvelle
