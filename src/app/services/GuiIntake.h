#pragma once

#include <chrono>
#include <functional>

namespace corvelle
{

/// Hands the socket's work (messages, requests, cancels and control lines) to the GUI thread
/// and runs it there in the order it was handed over, in slices: once a turn of the event loop
/// has spent `kSlice` on it, the rest waits for the next turn, so that a thousand requests
/// arriving together never hold the loop (its timers, input and paints) for their whole time.
/// Nothing is dropped or reordered: work handed over while earlier work waits runs after it.
/// A burst wakes the GUI thread once, not once per piece: what is handed over while a wake-up
/// is on its way is taken with it.
/// Work still waiting when the application object goes is dropped with it, as Qt drops its
/// posted events.
namespace GuiIntake
{

/// The most of one turn of the event loop spent on the socket's work; one piece of work always
/// runs whole, however long it takes.
inline constexpr std::chrono::milliseconds kSlice{8};

/// Runs `work` on the GUI thread after everything handed over before it. Callable from any
/// thread; needs a `QCoreApplication`.
void post(std::function<void()> work);

/// Whether everything handed over so far has run (none waits, none is running): the GUI thread's
/// state then includes every message the socket handed it. Callable from any thread; a moment
/// later it may be false again.
bool caughtUp();

/// While held on the calling thread, work it posts waits for the release to wake the GUI
/// thread: a burst handled in one turn of the socket's loop wakes it once. Holds nest.
void holdWakes();
void releaseWakes();

} // namespace GuiIntake

} // namespace corvelle
