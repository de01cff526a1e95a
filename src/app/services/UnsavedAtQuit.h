#pragma once

#include <functional>
#include <optional>
#include <string>

namespace corvelle
{

class AlertPresenter;

/// What quitting does with records the store could not save: they are never dropped without a
/// word. Where a window can be shown the user is asked whether to try again (after freeing room,
/// say) or to quit without them, as often as a try fails; without one, the reason goes to
/// standard error and the log. GUI thread only, after the store's last writes at quit.
namespace UnsavedAtQuit
{

/// What quitting needs of the store.
struct Records
{
    /// Why records are unsaved now, none once everything is on disk.
    std::function<std::optional<std::string>()> problem;
    /// Writes everything unsaved again and returns when the try is over.
    std::function<void()> tryAgain;
};

/// Tells or asks until the records are saved or the user lets them go. Gives whether records
/// were dropped. `canAsk`: a window can be shown (a desktop, not the offscreen platform).
bool settle(const Records& records, AlertPresenter& alerts, bool canAsk);

} // namespace UnsavedAtQuit

} // namespace corvelle
