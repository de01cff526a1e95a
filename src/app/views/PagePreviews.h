#pragma once

namespace corvelle
{

class PreviewRegistry;

/// The history and timeline pages' states for the preview tool.
void registerPagePreviews(PreviewRegistry& registry);

} // namespace corvelle
