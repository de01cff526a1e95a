#pragma once

#include <vector>

namespace corvelle
{

/// One chip on a title's line (a git branch, the context gauge, the terminal's name): the width
/// it draws whole and the least it may be cut to (the same for a chip that cannot be cut).
struct ChipRoom
{
    int natural = 0;
    int least = 0;
};

/// How a line's width is shared between a title and the chips beside it.
struct TitleRoom
{
    int title = 0;
    /// Each chip's width, in the order given; 0 for a chip left out.
    std::vector<int> chips;
};

/// Shares `room` pixels between a title that wants `title` pixels and `chips` set `spacing`
/// apart from it and from each other. The title gets its room first: the chips are cut toward
/// their least widths, the last first, before the title is cut at all; while the title would
/// still have less than `floor` pixels (or all it wants, when that is less), chips are left out,
/// the last first. What is left past the title's want goes back to the chips, the first first.
/// A chip whose least width is its whole width is kept whole or left out, never cut.
TitleRoom shareTitleRoom(int room, int title, int floor, const std::vector<ChipRoom>& chips, int spacing);

} // namespace corvelle
