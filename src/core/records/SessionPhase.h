#pragma once

#include "core/base/JsonFwd.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvelle
{

/// The one-word state of an agent session, derived from its last hook event. Views show it
/// and sort sessions by it; nothing stores it on the session itself.
class SessionPhase
{
public:
    enum class Value
    {
        working,
        waiting,
        completed,
        interrupted,
        failed,
        inactive,
        unknown,
    };

    static const SessionPhase working;
    static const SessionPhase waiting;
    static const SessionPhase completed;
    static const SessionPhase interrupted;
    static const SessionPhase failed;
    static const SessionPhase inactive;
    static const SessionPhase unknown;

    /// How long after a tool or prompt event a session still counts as active, in seconds.
    static constexpr double activityWindow = 90.0;
    /// The event a session is left at when the agent closed its waiting request itself (answered
    /// or dismissed in its own prompt); no agent sends it.
    static constexpr std::string_view kRequestClosed = "RequestClosed";

    /// Every phase in declaration order.
    static const std::array<SessionPhase, 7>& allCases();

    /// Exactly one of the seven raw values (case-sensitive); absent for anything else.
    static std::optional<SessionPhase> fromRawValue(std::string_view raw);

    /// The phase of a session whose last event is `event`, received at `updatedAt`, judged at
    /// `now` (both seconds since 1970).
    static SessionPhase resolve(std::string_view event, double updatedAt, double now, bool hasPendingRequest);

    /// `unknown`, so that records holding a phase can be default-constructed before decoding.
    constexpr SessionPhase()
        : m_value(Value::unknown)
    {
    }
    constexpr SessionPhase(Value value)
        : m_value(value)
    {
    }

    constexpr Value value() const
    {
        return m_value;
    }
    std::string_view rawValue() const;
    std::string_view label() const;
    /// A one-line status for a session row from its last event and tool.
    std::string statusText(std::string_view event, const std::optional<std::string>& tool) const;
    bool isBusy() const;
    bool needsAttention() const;
    /// Lower sorts first.
    int sortPriority() const;

    friend constexpr bool operator==(SessionPhase, SessionPhase) = default;

private:
    Value m_value;
};

inline constexpr SessionPhase SessionPhase::working{SessionPhase::Value::working};
inline constexpr SessionPhase SessionPhase::waiting{SessionPhase::Value::waiting};
inline constexpr SessionPhase SessionPhase::completed{SessionPhase::Value::completed};
inline constexpr SessionPhase SessionPhase::interrupted{SessionPhase::Value::interrupted};
inline constexpr SessionPhase SessionPhase::failed{SessionPhase::Value::failed};
inline constexpr SessionPhase SessionPhase::inactive{SessionPhase::Value::inactive};
inline constexpr SessionPhase SessionPhase::unknown{SessionPhase::Value::unknown};

/// A phase is coded as its raw value; an unknown text does not read.
bool readJson(const Json& json, SessionPhase& out);
Json toJson(SessionPhase phase);

} // namespace corvelle

template <> struct std::hash<corvelle::SessionPhase>
{
    std::size_t operator()(corvelle::SessionPhase phase) const noexcept
    {
        return std::hash<std::string_view>{}(phase.rawValue());
    }
};
