#pragma once

namespace corvelle
{

class PreviewRegistry;

/// Registers the pixel sprites and logos: the ghost in every mood, the spinner's frames, each
/// agent's logo, the status glyphs, the status icon and a contact sheet of them all.
void registerGlyphPreviews(PreviewRegistry& registry);

} // namespace corvelle
