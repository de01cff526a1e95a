#include "app/services/PrivacyGuard.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "core/base/Text.h"
#include "platform/FocusProbe.h"
#include "platform/ScreenShareProbe.h"

#include <algorithm>
#include <string>

namespace corvelle
{

namespace
{

constexpr double kPollSeconds = 5.0;

// Words in the titles of the meeting programs' sharing toolbars and indicators.
constexpr std::string_view kSharingKeywords[] = {
    "zoom share",
    "sharing indicator",
    "screen sharing bar",
    "webex share",
};

} // namespace

PrivacyGuard::PrivacyGuard(Scheduler& clock,
                           std::unique_ptr<ScreenShareProbe> sharing,
                           std::unique_ptr<FocusProbe> focus)
    : m_clock(clock)
    , m_sharing(std::move(sharing))
    , m_focus(std::move(focus))
{
}

PrivacyGuard::~PrivacyGuard()
{
    m_timer.cancel();
}

void PrivacyGuard::start()
{
    m_timer.cancel();
    // The old watches end before the receiver they report to is replaced.
    m_sharing->unwatch();
    m_context.reset();
    m_context = std::make_unique<QObject>();
    // The desktop's do-not-disturb is watched where the desktop tells it.
    (void)m_focus->watch(m_context.get(), [this] { poll(); });
    // The desktop's own screen casts are followed where it publishes them, with or without a
    // window list.
    (void)m_sharing->watchSession(m_context.get(), [this] { poll(); });
    m_watchedNames.reset();
    m_watching = m_sharing->watch(m_context.get(), [this](const std::vector<std::string>& names) {
        m_watchedNames = names;
        poll();
    });
    if (m_watching) {
        // Without the timer, a guard turned on while sharing would wait for the next window change.
        CVSettings::followAll(m_context.get(), [this](const QString&) { poll(); });
    } else {
        m_timer = m_clock.every(kPollSeconds, [this] { poll(); });
    }
    poll();
}

void PrivacyGuard::poll()
{
    bool holding = false;
    bool doNotDisturb = false;
    if (!CVSettings::screenShareGuard()) {
        // With the guard off, Focus is not consulted either.
        holding = false;
    } else if (m_watching ? m_sharing->sessionReportsSharing() || namesShowSharing(m_watchedNames)
                          : detectSharing(*m_sharing)) {
        holding = true;
    } else if (CVSettings::focusGuard()) {
        holding = m_focus->focusModeActive();
        doNotDisturb = holding;
    }
    if (holding == m_isSharing && doNotDisturb == m_doNotDisturb)
        return;
    m_isSharing = holding;
    m_doNotDisturb = doNotDisturb;
    if (onChange)
        onChange(holding);
}

bool PrivacyGuard::detectSharing(const ScreenShareProbe& probe)
{
    if (probe.sessionReportsSharing())
        return true;
    return namesShowSharing(probe.onScreenWindowNames());
}

bool PrivacyGuard::namesShowSharing(const std::optional<std::vector<std::string>>& names)
{
    return names
           && std::any_of(names->begin(), names->end(), [](const std::string& name) { return nameShowsSharing(name); });
}

bool PrivacyGuard::nameShowsSharing(std::string_view windowName)
{
    if (windowName.empty())
        return false;
    const std::string lowered = lowerAscii(windowName);
    return std::any_of(std::begin(kSharingKeywords), std::end(kSharingKeywords), [&](std::string_view keyword) {
        return lowered.find(keyword) != std::string::npos;
    });
}

} // namespace corvelle
