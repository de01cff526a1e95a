/*
 * Fills a PreviewRegistry with the views of every subsystem by calling each subsystem's register
 * function in turn on the same registry. The cv-preview entry point calls buildCatalog once on a
 * fresh registry, before it lists or renders anything.
 */
#include "Catalog.h"

#include "app/kit/ControlPreviews.h"
#include "app/kit/GlyphPreviews.h"
#include "app/kit/KitPreviews.h"
#include "app/kit/PreviewRegistry.h"
#include "app/kit/StylePreviews.h"
#include "app/kit/UsageChipsPreviews.h"
#include "app/settings/BasicPanePreviews.h"
#include "app/settings/SSHLabsAboutPreviews.h"
#include "app/settings/SettingsWindowPreviews.h"
#include "app/settings/ShortcutsPanePreviews.h"
#include "app/shell/ShellPreviews.h"
#include "app/views/DecisionPreviews.h"
#include "app/views/PagePreviews.h"
#include "app/views/PalettePreviews.h"
#include "app/views/PanelPreviews.h"
#include "app/views/SessionViewPreviews.h"

namespace corvelle
{

void buildCatalog(PreviewRegistry& registry)
{
    // A subsystem's previews reach the tool only through a call here: one that is not called is
    // unknown to --list, --all and single renders alike.
    registerKitPreviews(registry);
    registerGlyphPreviews(registry);
    registerControlPreviews(registry);
    registerUsageChipsPreviews(registry);
    registerPagePreviews(registry);
    registerPalettePreviews(registry);
    registerSessionViewPreviews(registry);
    registerDecisionPreviews(registry);
    registerShellPreviews(registry);
    registerSSHLabsAboutPreviews(registry);
    registerStylePreviews(registry);
    registerSettingsWindowPreviews(registry);
    registerBasicPanePreviews(registry);
    registerShortcutsPanePreviews(registry);
    registerPanelPreviews(registry);
}

} // namespace corvelle
