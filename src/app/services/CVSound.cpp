/*
 * Maps each alert tone to its name and, per theme, to the notes a synthesizer plays; both are pure
 * lookups that keep no state.
 */
#include "app/services/CVSound.h"

namespace corvelle
{

QString soundName(CVSound sound)
{
    switch (sound) {
    case CVSound::permission:
        return QStringLiteral("permission");
    case CVSound::waiting:
        return QStringLiteral("waiting");
    case CVSound::done:
        return QStringLiteral("done");
    }
    // Reached only with a value outside the three enumerators, which falls back to the first
    // tone's name.
    return QStringLiteral("permission");
}

CVNotes notes(CVSound sound, const QString& theme)
{
    // The minimal theme ignores which tone is asked: every tone is one 1200 Hz sine note of 70 ms.
    if (theme == QLatin1String("minimal"))
        return {{{1200, 70}}, false};
    if (theme == QLatin1String("arcade")) {
        switch (sound) {
        case CVSound::permission:
            return {{{660, 70}, {990, 70}, {1320, 120}}, true};
        case CVSound::waiting:
            return {{{523, 90}, {392, 120}}, true};
        case CVSound::done:
            return {{{784, 60}, {988, 60}, {1175, 60}, {1568, 150}}, true};
        }
    }
    switch (sound) {
    case CVSound::permission:
        return {{{880, 95}, {1318.5, 320}}, false};
    case CVSound::waiting:
        return {{{1046.5, 260}}, false};
    case CVSound::done:
        return {{{1046.5, 95}, {1318.5, 95}, {1568, 340}}, false};
    }
    return {};
}

} // namespace corvelle
