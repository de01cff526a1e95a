#pragma once

#include "app/launch/AppDelegate.h"
#include "app/services/EventStore.h"
#include "platform/FocusProbe.h"
#include "platform/PresenceEvents.h"
#include "platform/ScreenShareProbe.h"

#include <memory>

namespace corvelle::testing
{

/// Focus mode that is never on.
class NoFocus final : public FocusProbe
{
public:
    bool focusModeActive() const override
    {
        return false;
    }
};

/// The application's services for a launch inside a test: the store's timers off, presence
/// events only when the test sends them, no screen shared and no focus mode.
inline AppDelegate::Services quietServices()
{
    AppDelegate::Services services;
    auto options = EventStore::Options::standard();
    options.startTimers = false;
    services.storeOptions = options;
    services.presence = std::make_unique<ManualPresenceEvents>();
    services.sharing = std::make_unique<FixedScreenShareProbe>();
    services.focus = std::make_unique<NoFocus>();
    return services;
}

} // namespace corvelle::testing
