#pragma once

namespace corvelle
{

class PreviewRegistry;

/// Registers the settings window with each of its panes selected, and the Notifications and
/// Display panes on their own in their main states.
void registerSettingsWindowPreviews(PreviewRegistry& registry);

} // namespace corvelle
