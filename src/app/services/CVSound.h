#pragma once

namespace corvelle
{

/// The three alert tones, in declaration order.
enum class CVSound
{
    permission,
    waiting,
    done,
};

} // namespace corvelle
