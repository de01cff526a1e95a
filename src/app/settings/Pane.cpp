/*
 * Holds the pane table: one row per pane with its title, symbol name and subtitle, indexed by the
 * Pane value, and the lookups read from it. all() builds its list from the table in row order,
 * while the three sidebar groups are fixed lists. tint picks each pane's colour from the current
 * interface style or the kit's palette.
 */
#include "app/settings/Pane.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVInterfaceStyle.h"

#include <array>

namespace corvelle::Panes
{

namespace
{

// One pane's strings, kept as UTF-8 literals and turned into QString on each lookup.
struct Row
{
    Pane pane;
    const char* title;
    const char* icon;
    const char* subtitle;
};

// clang-format off
constexpr std::array<Row, 10> kRows{{
    {Pane::general, "General", "gearshape.fill", "Startup, visibility, and which permissions reach the panel."},
    {Pane::integrations, "Integrations", "puzzlepiece.extension.fill", "Which coding agents send their events here."},
    {Pane::notifications, "Notifications", "bell.fill", "Chasing you when something waits \u2014 and when to stay quiet."},
    {Pane::display, "Display", "macbook", "Which screen the panel lives on, and how long it stays open."},
    {Pane::sound, "Sound", "speaker.wave.2.fill", "Alert tones for permissions, waits, and finishes."},
    {Pane::usage, "Usage", "gauge.medium", "Plan limits in the panel header, read from local files."},
    {Pane::shortcuts, "Shortcuts", "keyboard.fill", "Keys for approving, jumping, and dismissing."},
    {Pane::ssh, "SSH Remote", "network", "Agents running on other machines, over an SSH tunnel."},
    {Pane::labs, "Labs", "flask.fill", "Experiments: web dashboard, panel over the lock screen, the CLI."},
    {Pane::about, "About", "info.circle.fill", "Version, links, and removing Corvelle cleanly."},
}};
// clang-format on

const Row& row(Pane pane)
{
    // Indexes by the enum's value, so kRows must list every pane in declaration order, one row
    // each; a row out of place would give another pane's strings.
    return kRows[static_cast<std::size_t>(pane)];
}

} // namespace

const std::vector<Pane>& all()
{
    // Built once, on the first call, from the table, so it follows the order of kRows.
    static const std::vector<Pane> panes = [] {
        std::vector<Pane> list;
        for (const Row& entry : kRows)
            list.push_back(entry.pane);
        return list;
    }();
    return panes;
}

const std::vector<Pane>& setup()
{
    // The groups are written out by hand rather than taken from the table: a pane added to the
    // enum and the table is in no group until it is listed in one of these.
    static const std::vector<Pane> panes{
        Pane::general, Pane::integrations, Pane::notifications, Pane::display, Pane::sound, Pane::usage};
    return panes;
}

const std::vector<Pane>& advanced()
{
    static const std::vector<Pane> panes{Pane::shortcuts, Pane::ssh, Pane::labs};
    return panes;
}

const std::vector<Pane>& app()
{
    static const std::vector<Pane> panes{Pane::about};
    return panes;
}

QString title(Pane pane)
{
    return QString::fromUtf8(row(pane).title);
}

std::optional<Pane> fromTitle(const QString& title)
{
    // The comparison is exact and case-sensitive: "SSH Remote" gives Pane::ssh, while "ssh remote"
    // gives none.
    for (const Row& entry : kRows) {
        if (title == QString::fromUtf8(entry.title))
            return entry.pane;
    }
    return std::nullopt;
}

QString icon(Pane pane)
{
    return QString::fromUtf8(row(pane).icon);
}

QColor tint(Pane pane)
{
    switch (pane) {
    case Pane::general: {
        // The General tile uses the style's text colour at 55% opacity rather than a hue of its
        // own.
        QColor colour = CVInterfaceStyle::current().text();
        colour.setAlphaF(0.55f);
        return colour;
    }
    case Pane::integrations:
        return CVColor::invader();
    case Pane::notifications:
        return CVColor::stop();
    case Pane::display:
        return CVInterfaceStyle::current().accent();
    case Pane::sound:
        return CVColor::go();
    case Pane::usage:
        return CVColor::amber();
    case Pane::shortcuts:
        return CVColor::agent(QStringLiteral("cursor"));
    case Pane::ssh:
        return CVColor::agent(QStringLiteral("codex"));
    case Pane::labs:
        return CVColor::agent(QStringLiteral("qoder"));
    case Pane::about:
        return CVColor::agent(QStringLiteral("claude"));
    }
    // Reached only for a value outside the enumerators, and gives a default-constructed, invalid
    // colour.
    return {};
}

QString subtitle(Pane pane)
{
    return QString::fromUtf8(row(pane).subtitle);
}

} // namespace corvelle::Panes
