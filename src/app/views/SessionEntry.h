#pragma once

#include "core/records/SessionActivity.h"
#include "core/records/SessionPhase.h"

namespace corvelle
{

/// A session together with its phase at the moment a list is drawn.
struct SessionEntry
{
    SessionActivity session;
    SessionPhase phase;
};

} // namespace corvelle
