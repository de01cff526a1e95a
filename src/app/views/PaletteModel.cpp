/*
 * Builds the command palette's entries, filters them by a query, picks the entry Return runs and
 * runs a chosen entry. `hits` lists a jump for each live session not marked `host`, then a resume
 * for each past session, then Settings, then Approve all when anything is pending. Look-alike jump
 * and resume rows get a short id added to their subtitle. `returnTarget` and `run` work on that
 * list, and `run` reaches the rest of the app only through the callbacks in `Actions`, each of
 * which may be empty.
 */
#include "app/views/PaletteModel.h"

#include "app/kit/AgentName.h"
#include "app/kit/CVColor.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/PlainText.h"
#include "app/kit/SessionTitle.h"
#include "app/kit/ShownText.h"
#include "app/views/HistoryText.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace corvelle::PaletteModel
{
namespace
{

std::optional<QString> text(const std::optional<std::string>& value)
{
    if (!value)
        return std::nullopt;
    return QString::fromStdString(*value);
}

// The caller lowers the query once, so lowering the title and subtitle here makes the match
// case-insensitive. The match is on a substring, and an absent subtitle never matches.
bool matches(const PaletteHit& hit, const QString& query)
{
    if (hit.title.toLower().contains(query))
        return true;
    return hit.subtitle && hit.subtitle->toLower().contains(query);
}

// Two sessions in one folder without a task, or two past sessions begun with the same prompt,
// would read alike: each of them then also shows the start of its session id, which is what the
// agent's resume command and the client take.
void tellApart(std::vector<PaletteHit>& hits)
{
    // Rows are counted by title and subtitle, with an absent subtitle counted as empty. A pair
    // seen twice or more gets " · " plus the first 8 characters of its id. For example, two jumps
    // titled "app" with the same subtitle each get their own 8-character suffix.
    std::map<std::pair<QString, QString>, int> seen;
    const auto key = [](const PaletteHit& hit) { return std::pair(hit.title, hit.subtitle.value_or(QString())); };
    for (const PaletteHit& hit : hits)
        ++seen[key(hit)];
    for (PaletteHit& hit : hits) {
        if (seen[key(hit)] < 2)
            continue;
        std::string id;
        // A jump's session id is its row id minus the "jump-" prefix. A resume takes its entry's
        // id. Other kinds are left unchanged.
        if (hit.kind == PaletteHit::Kind::jump)
            id = hit.id.substr(std::string_view("jump-").size());
        else if (hit.kind == PaletteHit::Kind::resume)
            id = hit.entry.id;
        else
            continue;
        const QString shown = shownLine(QString::fromStdString(id).left(8));
        hit.subtitle = hit.subtitle.value_or(QString()) + QStringLiteral(" \u00B7 ") + shown;
    }
}

} // namespace

std::vector<PaletteHit> hits(std::size_t approvableCount,
                             const std::vector<SessionActivity>& sessions,
                             const std::vector<ResumeEntry>& history,
                             const QString& query)
{
    std::vector<PaletteHit> all;
    for (const SessionActivity& session : sessions) {
        // Sessions marked `host` get no jump row.
        if (session.host)
            continue;
        PaletteHit hit;
        hit.kind = PaletteHit::Kind::jump;
        hit.id = "jump-" + session.sessionId;
        hit.icon = QStringLiteral("arrow.up.forward.square");
        // A custom title, even an empty one, stands in for the task.
        hit.title = sessionTitle(text(session.folder), text(session.customTitle ? session.customTitle : session.task));
        hit.subtitle = QStringLiteral("jump \u00B7 ") + agentName(QString::fromStdString(session.source));
        hit.tint = CVInterfaceStyle::current().accent();
        // Missing terminal metadata becomes an empty map; the last field is left at its default.
        hit.jump = {session.terminal, session.tty, session.termMeta.value_or(std::map<std::string, std::string>{}), {}};
        all.push_back(std::move(hit));
    }
    for (const ResumeEntry& entry : history) {
        PaletteHit hit;
        hit.kind = PaletteHit::Kind::resume;
        hit.id = "res-" + entry.id;
        hit.icon = QStringLiteral("clock.arrow.circlepath");
        hit.title =
            HistoryText::folderName(entry.cwd) + QStringLiteral(" \u00B7 ") + QString::fromStdString(entry.task);
        hit.subtitle = QStringLiteral("resume");
        hit.tint = textAt(0.52);
        hit.entry = entry;
        all.push_back(std::move(hit));
    }
    // This runs before Settings and Approve all are added, so only jump and resume rows are
    // compared.
    tellApart(all);
    PaletteHit settings;
    settings.kind = PaletteHit::Kind::settings;
    settings.id = "act-settings";
    settings.icon = QStringLiteral("gearshape.fill");
    settings.title = QStringLiteral("Settings");
    settings.tint = textAt(0.52);
    all.push_back(std::move(settings));
    // The row appears only when something is pending; with 3 pending the title reads "Approve all
    // 3 pending".
    if (approvableCount > 0) {
        PaletteHit hit;
        hit.kind = PaletteHit::Kind::approveAll;
        hit.id = "act-approve";
        hit.icon = QStringLiteral("checkmark.circle.fill");
        hit.title = QStringLiteral("Approve all %1 pending").arg(approvableCount);
        hit.tint = CVColor::go();
        all.push_back(std::move(hit));
    }

    // An empty query returns every entry in the order built above; otherwise the order is kept and
    // non-matching entries are dropped.
    if (query.isEmpty())
        return all;
    const QString q = query.toLower();
    std::vector<PaletteHit> kept;
    for (PaletteHit& hit : all) {
        if (matches(hit, q))
            kept.push_back(std::move(hit));
    }
    return kept;
}

// Return runs the first entry that is not Approve all, so bulk approval is picked only when it is
// the only entry left. An empty list gives no target.
std::optional<std::size_t> returnTarget(const std::vector<PaletteHit>& hits)
{
    for (std::size_t i = 0; i < hits.size(); ++i) {
        if (hits[i].kind != PaletteHit::Kind::approveAll)
            return i;
    }
    if (hits.size() == 1)
        return 0;
    return std::nullopt;
}

void run(const PaletteHit& hit, const Actions& actions)
{
    // Every kind except resume closes the palette through this. Closing is skipped when no close
    // callback is set.
    const auto close = [&actions] {
        if (actions.close)
            actions.close();
    };
    switch (hit.kind) {
    case PaletteHit::Kind::approveAll:
        // A missing `decisionsAllowed` counts as allowed. A missing `approveAll`, or one that
        // returns false, leaves the palette open.
        if (actions.decisionsAllowed && !actions.decisionsAllowed())
            return;
        if (!actions.approveAll || !actions.approveAll())
            return;
        close();
        return;
    // The palette closes even when no jump callback is set.
    case PaletteHit::Kind::jump:
        if (actions.jump)
            actions.jump(hit.jump);
        close();
        return;
    case PaletteHit::Kind::resume:
        // Closing is left to `resumeSession`, which gets the close callback along with the launch
        // and failure callbacks. The callback captures a copy of `actions.close`, not the local
        // `close` lambda, so it does not refer to `actions` if it is called later.
        resumeSession(
            hit.entry,
            actions.launch,
            [close = actions.close] {
                if (close)
                    close();
            },
            actions.failed);
        return;
    case PaletteHit::Kind::settings:
        if (actions.openSettings)
            actions.openSettings();
        close();
        return;
    }
}

} // namespace corvelle::PaletteModel
