#pragma once

namespace corvelle
{

class PreviewRegistry;

/// The General, Integrations, Sound and Usage panes, each under its header in the settings
/// window's content column, over fixtures that never read this machine's agents or login items.
void registerBasicPanePreviews(PreviewRegistry& registry);

} // namespace corvelle
