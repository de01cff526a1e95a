/*
 * Takes one snapshot of the event store and turns it into what the two compact views draw. Each
 * rule reads the store's tallies in `counted` when present and otherwise walks `sessions`, so
 * tests can feed either. LeadingLook picks the left ghost's mood and motion for a tick, and
 * TrailingLook picks the right view's single symbol or count by first match.
 */
#include "app/views/CompactState.h"

#include "app/services/EventStore.h"

#include <algorithm>
#include <cmath>

namespace corvelle
{

CompactState CompactState::of(const EventStore& store)
{
    CompactState state;
    // One entry per waiting request, kept even when the request names no session, so it still
    // counts.
    for (const auto& request : store.pending())
        state.pendingSessions.push_back(request.inbound.sessionId);
    state.codexQuestion = store.openQuestionSession().has_value();
    state.escalated = store.escalated();
    state.undo = store.undo() != nullptr;
    state.privacyHold = store.privacyHold();
    // Only the tallies are taken here; `sessions` stays empty.
    state.counted = store.sessionCounts();
    return state;
}

bool CompactState::needsYou() const
{
    if (counted)
        return !pendingSessions.empty() || codexQuestion || counted->waiting > 0;
    return !pendingSessions.empty() || codexQuestion
           || std::any_of(
               sessions.begin(), sessions.end(), [](const Session& s) { return s.phase == SessionPhase::waiting; });
}

bool CompactState::anyRunning() const
{
    if (counted)
        return counted->working > 0;
    return std::any_of(
        sessions.begin(), sessions.end(), [](const Session& s) { return s.phase == SessionPhase::working; });
}

bool CompactState::attention() const
{
    return escalated || needsYou();
}

bool CompactState::sweat() const
{
    if (counted)
        return counted->sweat;
    return std::any_of(sessions.begin(), sessions.end(), [](const Session& s) {
        return SessionTally::nearsContextLimit(s.contextTokens);
    });
}

int CompactState::waitingCount() const
{
    int count = static_cast<int>(pendingSessions.size());
    // With tallies, the store's count of waiting sessions without a request is added as is.
    if (counted)
        return count + counted->waitingWithoutRequest;
    // Example: requests for session a and for none, with sessions a and b waiting and c working,
    // give 2 requests plus b, so 3; a is not counted twice and c is skipped.
    for (const auto& session : sessions) {
        if (session.phase != SessionPhase::waiting)
            continue;
        const bool asks = std::any_of(pendingSessions.begin(), pendingSessions.end(), [&](const auto& id) {
            return id && *id == session.sessionId;
        });
        if (!asks)
            ++count;
    }
    return count;
}

int CompactState::activeCount() const
{
    // The larger figure rather than the sum, so a request and its own busy session are not counted
    // twice: 3 requests and 1 busy session give 3.
    if (counted)
        return std::max(static_cast<int>(pendingSessions.size()), counted->busy);
    const auto busy =
        std::count_if(sessions.begin(), sessions.end(), [](const Session& s) { return s.phase.isBusy(); });
    return static_cast<int>(std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(pendingSessions.size()), busy));
}

bool LeadingLook::still(bool reduceMotion, const CVInterfaceStyle& style)
{
    return reduceMotion || style != CVInterfaceStyle::classic;
}

std::int64_t LeadingLook::tick(double spriteTime)
{
    // Example: sprite time 1.0 gives floor(6.67) = 6; one tick matches the 150 ms classic redraw
    // interval.
    return static_cast<std::int64_t>(std::floor(spriteTime / 0.15));
}

LeadingLook LeadingLook::at(bool attention, bool anyRunning, bool still, std::int64_t tick)
{
    LeadingLook look;
    if (attention) {
        look.mood = PixelGhost::Mood::waiting;
        // Odd and even ticks alternate the ghost one point right and left.
        look.dx = still ? 0 : (tick % 2 != 0 ? 1 : -1);
        look.dotAmber = true;
        look.dotOpacity = 1;
        look.accessibleName = QStringLiteral("Corvelle, something is waiting for you");
    } else if (anyRunning) {
        look.mood = PixelGhost::Mood::working;
        // Lifted one point for two ticks out of four, and the dot dims to 0.35 for four ticks out
        // of eight.
        look.dy = (!still && tick % 4 <= 1) ? -1 : 0;
        look.dotOpacity = (!still && tick % 8 >= 4) ? 0.35 : 1;
        look.accessibleName = QStringLiteral("Corvelle, agents working");
    } else {
        // Ticks 0 to 5 draw at 0.65 and 6 to 11 at 0.45; this ignores `still`.
        look.opacity = (tick / kBreathTicks) % 2 == 0 ? 0.65 : 0.45;
        look.accessibleName = QStringLiteral("Corvelle, idle");
    }
    return look;
}

int LeadingLook::intervalMs(const CVInterfaceStyle& style)
{
    return style == CVInterfaceStyle::classic ? 150 : 1000;
}

bool LeadingLook::paused(bool attention, bool anyRunning, bool still)
{
    // When paused the timer stops, so an idle still ghost keeps whichever breathing opacity it
    // last drew.
    return !attention && !anyRunning && still;
}

TrailingLook TrailingLook::of(const CompactState& state)
{
    TrailingLook look;
    // Checked in priority order: undo, a privacy hold with requests pending, waiting, active; with
    // none, the default kind is the faint dot with count 0.
    if (state.undo) {
        look.kind = Kind::undo;
        look.accessibleName = QStringLiteral("Undo the last decision");
    } else if (state.privacyHold && !state.pendingSessions.empty()) {
        look.kind = Kind::lock;
    } else if (const int waiting = state.waitingCount(); waiting >= 1) {
        look.kind = Kind::waiting;
        look.count = waiting;
        look.accessibleName = QStringLiteral("%1 waiting for you").arg(waiting);
    } else if (const int active = state.activeCount(); active >= 1) {
        look.kind = Kind::active;
        look.count = active;
        look.accessibleName =
            active == 1 ? QStringLiteral("1 active session") : QStringLiteral("%1 active sessions").arg(active);
    }
    return look;
}

} // namespace corvelle
