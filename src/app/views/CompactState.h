#pragma once

#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/PixelGhost.h"
#include "core/records/SessionPhase.h"
#include "core/records/SessionTally.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

class EventStore;

/// What the compact views beside the notch read of the store at one moment, and what they
/// derive from it. Pure, so the tables of its tests pin every rule.
struct CompactState
{
    struct Session
    {
        std::string sessionId;
        SessionPhase phase;
        std::optional<std::int64_t> contextTokens;
    };

    /// The session of each waiting request (none when the request names none), in queue order.
    std::vector<std::optional<std::string>> pendingSessions;
    bool codexQuestion = false;
    bool escalated = false;
    bool undo = false;
    bool privacyHold = false;
    /// The active sessions with their phase at the moment taken, where `counted` is absent.
    std::vector<Session> sessions;
    /// What the sessions add up to, as the store keeps it; when present, `sessions` is not read.
    std::optional<SessionTally::Counts> counted;

    /// The store now: the requests and flags, and the sessions' counts (never the sessions).
    static CompactState of(const EventStore& store);

    /// A request waits, a Codex question is open, or a session waits.
    bool needsYou() const;
    bool anyRunning() const;
    bool attention() const;
    /// Some session has used more than 84 % of its context window (200,000 tokens, or
    /// 1,000,000 beyond that).
    bool sweat() const;
    /// The waiting requests plus the waiting sessions that have no waiting request.
    int waitingCount() const;
    /// The larger of the waiting requests and the busy sessions.
    int activeCount() const;
};

/// How the left view draws at one tick.
struct LeadingLook
{
    PixelGhost::Mood mood = PixelGhost::Mood::idle;
    double dx = 0;
    double dy = 0;
    double opacity = 1;
    bool dotAmber = false;
    double dotOpacity = 0;
    QString accessibleName;

    /// The idle ghost breathes: its opacity turns every this many ticks (0.9 s).
    static constexpr std::int64_t kBreathTicks = 6;

    /// Whether the view holds still: reduce motion is on or the style is not classic.
    static bool still(bool reduceMotion, const CVInterfaceStyle& style);
    /// Whole 0.15 s periods since 2001-01-01 at sprite time `t`.
    static std::int64_t tick(double spriteTime);
    /// The look for the derived flags at `tick`.
    static LeadingLook at(bool attention, bool anyRunning, bool still, std::int64_t tick);
    /// Milliseconds between redraws: 150 under classic, 1000 otherwise.
    static int intervalMs(const CVInterfaceStyle& style);
    /// The redraw timer stops while nothing needs the user, nothing runs and the view is still.
    static bool paused(bool attention, bool anyRunning, bool still);
};

/// What the right view shows, first match.
struct TrailingLook
{
    enum class Kind
    {
        undo,
        lock,
        waiting,
        active,
        dot,
    };
    Kind kind = Kind::dot;
    int count = 0;
    QString accessibleName;

    static TrailingLook of(const CompactState& state);
};

} // namespace corvelle
