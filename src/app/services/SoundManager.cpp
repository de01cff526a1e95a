#include "app/services/SoundManager.h"

namespace corvelle
{
namespace
{

// Tone output is not wired on this platform yet: the default player plays nothing. Callers
// rely only on `play` returning at once.
class SilentSoundManager final : public SoundManager
{
public:
    void play(CVSound) override {}
};

SoundManager* g_override = nullptr;

} // namespace

SoundManager& SoundManager::shared()
{
    static SilentSoundManager fallback;
    return g_override ? *g_override : fallback;
}

void SoundManager::setShared(SoundManager* player)
{
    g_override = player;
}

} // namespace corvelle
