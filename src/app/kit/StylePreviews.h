#pragma once

namespace corvelle
{

class PreviewRegistry;

/// Registers the interface-style views: the style mark in every style and state, the style
/// previews, the picker and the exported gallery.
void registerStylePreviews(PreviewRegistry& registry);

} // namespace corvelle
