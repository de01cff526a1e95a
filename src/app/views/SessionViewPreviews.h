#pragma once

namespace corvelle
{

class PreviewRegistry;

/// The session views' states for `cv-preview`: chips, rows, the activity card and the board.
void registerSessionViewPreviews(PreviewRegistry& registry);

} // namespace corvelle
