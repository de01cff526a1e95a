#pragma once

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace corvelle
{

/// The settings window's panes, in sidebar order. A pane's title is also its stored name.
enum class Pane
{
    general,
    integrations,
    notifications,
    display,
    sound,
    usage,
    shortcuts,
    ssh,
    labs,
    about,
};

/// The pane table: titles, symbols, tile tints, subtitles and the sidebar groups.
namespace Panes
{

/// Every pane in declaration order.
const std::vector<Pane>& all();
/// The sidebar groups: setup (no heading), advanced ("ADVANCED") and app ("APP").
const std::vector<Pane>& setup();
const std::vector<Pane>& advanced();
const std::vector<Pane>& app();

/// The title, which is also the pane's identifier ("General", "SSH Remote", …).
QString title(Pane pane);
/// The pane titled `title`; none for any other text.
std::optional<Pane> fromTitle(const QString& title);
/// The symbol name shown on the pane's tile.
QString icon(Pane pane);
/// The tile's colour, in the current interface style.
QColor tint(Pane pane);
/// The line under the pane's title.
QString subtitle(Pane pane);

} // namespace Panes

} // namespace corvelle
