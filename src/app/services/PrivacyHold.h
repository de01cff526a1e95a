#pragma once

namespace corvelle
{

/// Why the panel holds back what would draw attention, if it does.
enum class PrivacyHold
{
    off,
    /// The screen is being shared.
    screenSharing,
    /// The desktop's do-not-disturb is on (and the user asked to be held by it).
    doNotDisturb,
};

} // namespace corvelle
