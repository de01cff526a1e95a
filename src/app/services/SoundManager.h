#pragma once

#include "app/services/CVSound.h"

namespace corvelle
{

/// The single alert player. `play` starts the tone and returns at once; it plays nothing while
/// the user has sounds switched off.
class SoundManager
{
public:
    virtual ~SoundManager() = default;
    virtual void play(CVSound sound) = 0;

    /// The shared player, created on first use and kept for the life of the process.
    static SoundManager& shared();
    /// Replaces the shared player (not owned), for tests; null restores the default.
    static void setShared(SoundManager* player);
};

} // namespace corvelle
