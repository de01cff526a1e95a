#pragma once

#include "app/views/HistoryPage.h"
#include "app/views/PaletteHit.h"
#include "core/history/ResumeEntry.h"
#include "core/records/SessionActivity.h"

#include <QString>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

/// What the command palette lists and what its entries do, decided apart from its widgets.
namespace PaletteModel
{

/// The hits for the current state, in order: one jump per local active session, one resume per
/// past session, the settings, then approve-all when permission requests are pending
/// (`approvableCount`; questions are answered one by one on their cards). Approve-all comes last
/// and the palette shows it at its foot, a place of its own: a request that arrives never pushes
/// the rows under the pointer down and slips approve-all in where a row was aimed. A session with
/// a host runs on another machine, so it gets no jump. A non-empty `query` keeps the hits whose
/// title or subtitle contains it, compared in lower case and not trimmed.
std::vector<PaletteHit> hits(std::size_t approvableCount,
                             const std::vector<SessionActivity>& sessions,
                             const std::vector<ResumeEntry>& history,
                             const QString& query);

/// The hit Return runs: the first one that does not approve everything. Approving every pending
/// request is too much for a key that may be pressed just as a request arrives, so it runs on
/// Return only when the query has left it the single hit. None for an empty list.
std::optional<std::size_t> returnTarget(const std::vector<PaletteHit>& hits);

/// What running a hit calls.
struct Actions
{
    /// Allows, through the palette's decision gate, exactly the requests the approve-all row
    /// counted once it stood settled; false when the gate let nothing through.
    std::function<bool()> approveAll;
    /// Whether a decision may be taken now (no privacy hold, screen unlocked); absent: yes.
    std::function<bool()> decisionsAllowed;
    /// Starts a jump to a session's terminal and returns at once.
    std::function<void(const JumpRequest&)> jump;
    /// Opens a command line in a new terminal.
    TerminalLaunch launch;
    std::function<void()> openSettings;
    /// Removes the palette.
    std::function<void()> close;
    /// Says in the palette, in one line, why a hit did not do what was asked.
    std::function<void(const QString& line)> failed;
};

/// Runs `hit`: approve-all, jump and settings close the palette at once; a resume closes it only
/// once the terminal was launched. A resume that does not start (no terminal, or a session that
/// cannot be resumed safely) leaves the palette open and says why through `failed`.
/// Approve-all decides only what its gate lets through, and nothing while decisions are off; the
/// palette stays open when it decided nothing.
void run(const PaletteHit& hit, const Actions& actions);

} // namespace PaletteModel
} // namespace corvelle
