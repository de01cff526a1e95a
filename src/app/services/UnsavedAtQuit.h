#pragma once

#include <functional>
#include <optional>
#include <string>

namespace corvelle
{

class AlertPresenter;

/// What quitting does with records the store could not save: they are never dropped without a
/// word. On the user's own quit, where a window can be shown, the user is asked whether to try
/// again (after freeing room, say) or to quit without them, as often as a try fails. A quit the
/// system asks for (a stop signal, the end of the desktop session) never waits on a question, nor
/// does one without a window: the reason goes to standard error and the log, with what the journal
/// of decisions keeps for the next start. GUI thread only, after the store's last writes at quit.
namespace UnsavedAtQuit
{

/// What quitting needs of the store.
struct Records
{
    /// Why records are unsaved now, none once everything is on disk.
    std::function<std::optional<std::string>()> problem;
    /// Writes everything unsaved again and returns when the try is over.
    std::function<void()> tryAgain;
    /// Whether the journal of decisions holds every decision not saved elsewhere (the next start
    /// folds them in); none: it does not.
    std::function<bool()> journalKeeps = nullptr;
};

/// What quitting with records unsaved says on standard error and in the log.
std::string toldAtQuit(const std::string& problem, bool journalKeeps);

/// Tells or asks until the records are saved or the user lets them go. Gives whether records
/// were dropped (or, told, left only to the journal). `canAsk`: the user asked to quit and a
/// window can be shown (a desktop, not the offscreen platform).
bool settle(const Records& records, AlertPresenter& alerts, bool canAsk);

} // namespace UnsavedAtQuit

} // namespace corvelle
