#pragma once

#include "app/services/TerminalJumper.h"
#include "core/history/ResumeEntry.h"

#include <QColor>
#include <QString>

#include <optional>
#include <string>

namespace corvelle
{

/// One entry of the command palette: what its row shows and what running it needs.
struct PaletteHit
{
    enum class Kind
    {
        approveAll,
        jump,
        resume,
        settings,
    };

    Kind kind = Kind::settings;
    /// Stable identity of the row: "act-approve", "jump-<session id>", "res-<entry id>" or
    /// "act-settings".
    std::string id;
    /// Symbol name of the glyph.
    QString icon;
    QString title;
    std::optional<QString> subtitle;
    QColor tint;
    /// The session's terminal, for a jump.
    JumpRequest jump;
    /// The past session, for a resume.
    ResumeEntry entry;
};

} // namespace corvelle
