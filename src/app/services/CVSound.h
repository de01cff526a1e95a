#pragma once

#include <QString>

#include <vector>

namespace corvelle
{

/// The three alert tones, in declaration order.
enum class CVSound
{
    permission,
    waiting,
    done,
};

/// One note of a synthesized tone.
struct CVNote
{
    double frequency = 0; // Hz
    int durationMs = 0;
};

/// The notes of a tone, played back to back, and whether they are square waves.
struct CVNotes
{
    std::vector<CVNote> notes;
    bool square = false;
};

/// The tone's text form, its case name ("permission", "waiting", "done"), used in cache keys and
/// file names.
QString soundName(CVSound sound);

/// The notes of a tone in a theme ("chime", "arcade", "minimal"); any other theme gives the
/// chime notes.
CVNotes notes(CVSound sound, const QString& theme);

} // namespace corvelle
