#pragma once

#include "app/shell/WelcomeView.h"

namespace corvelle
{

/// The setup guide's single window, made at the first `show` and kept, with its state, for the
/// life of the process.
namespace Welcome
{

/// Brings the guide's window forward, creating it the first time.
void show();
/// The window, null until the first `show`.
WelcomeView* window();
/// The guide's "done" action: remembers that the guide was seen ("welcomeSeen") and closes it.
/// Closing the window by its title bar does not count as seen.
void close();
/// Replaces the facts a window made from now on reads (tests); empty parts get the real ones.
void setSource(WelcomeView::Source source);
/// Closes and deletes the window (tests).
void reset();

} // namespace Welcome

} // namespace corvelle
