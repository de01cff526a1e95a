/*
 * Checks the three layout rules of a button flow, each as a table of cases with a gap of 8 between
 * buttons. rowCounts splits the buttons, in order, into the fewest rows that fit the width, and
 * among those it prefers the split whose widest row is narrowest. rowWidths then shares one row's
 * width among its buttons. modestWidths narrows buttons flagged modest so they are not wider than
 * the other buttons.
 */
#include "app/kit/ButtonFlow.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace corvelle
{
namespace
{

TEST(ButtonFlow, FewestRowsInOrderAsEvenAsCanBe)
{
    struct Case
    {
        const char* name;
        std::vector<int> needs;
        int width;
        std::vector<int> counts;
    };
    // A row's width is its buttons' needs plus 8 for each gap: 100 + 8 + 100 = 208 fits exactly in
    // 208 and wraps in 207. A button wider than the row still takes a row, and an empty list gives
    // no rows.
    const Case cases[] = {
        {"all fit on one row", {80, 200, 150, 100}, 600, {4}},
        {"exactly the width", {100, 100}, 208, {2}},
        {"one point short wraps", {100, 100}, 207, {1, 1}},
        // 2 + 2 (widest row 288) beats 3 + 1 and 1 + 3, neither of which fits.
        {"four wrap two and two", {80, 200, 150, 100}, 470, {2, 2}},
        // 2 + 1 (widest 288) is more even than 1 + 2 (widest 318).
        {"three wrap two and one", {80, 200, 110}, 372, {2, 1}},
        // Even rows either way: the later row is the shorter.
        {"a tie leaves the last row shorter", {100, 100, 100}, 250, {2, 1}},
        {"each on its own row", {300, 300, 300}, 310, {1, 1, 1}},
        {"wider than the row takes a row of its own", {900, 50, 50}, 400, {1, 2}},
        {"nothing", {}, 400, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ButtonFlow::rowCounts(c.needs, c.width, 8), c.counts);
    }
}

TEST(ButtonFlow, RowWidthsFillTheRowAndGiveEachWhatItNeeds)
{
    struct Case
    {
        const char* name;
        std::vector<int> needs;
        int width;
        std::vector<int> widths;
    };
    // The row minus its gaps is shared evenly, and leftover points go one each from the first: 318
    // − 16 = 302 gives 100 each with 2 left, so 101, 101, 100. A need above the share is granted
    // and the rest is split: 416 − 16 = 400, 220 is taken, and 180 splits as 90 and 90.
    const Case cases[] = {
        {"even shares", {50, 60, 70}, 316, {100, 100, 100}},
        {"odd points go to the first", {50, 50}, 210, {101, 101}},
        {"odd points go to the first, one each", {10, 10, 10}, 318, {101, 101, 100}},
        {"one needs more than a share", {50, 220, 50}, 416, {90, 220, 90}},
        {"exactly what each needs", {100, 200}, 308, {100, 200}},
        {"alone takes the whole row", {80}, 372, {372}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> widths = ButtonFlow::rowWidths(c.needs, c.width, 8);
        EXPECT_EQ(widths, c.widths);
        // Whatever the split, the widths plus their gaps must add up to the whole row.
        EXPECT_EQ(std::accumulate(widths.begin(), widths.end(), 0) + 8 * int(widths.size() - 1), c.width);
    }
}

TEST(ButtonFlow, AModestButtonIsNeverTheWidest)
{
    struct Case
    {
        const char* name;
        std::vector<int> widths;
        std::vector<int> needs;
        std::vector<bool> modest;
        std::vector<int> capped;
    };
    // A modest button wider than the widest other button drops to that width, but not below its
    // own need: 466 with others at 100 and a need of 200 gives 200. Narrower modest buttons keep
    // their width, and so does every other button.
    const Case cases[] = {
        {"wrapped alone, it keeps to the others' width",
         {150, 150, 150, 466},
         {60, 90, 110, 70},
         {0, 0, 0, 1},
         {150, 150, 150, 150}},
        {"sharing a row evenly, it is left alone",
         {112, 112, 112, 112},
         {60, 90, 110, 70},
         {0, 0, 0, 1},
         {112, 112, 112, 112}},
        {"it keeps what it needs", {100, 100, 466}, {60, 60, 200}, {0, 0, 1}, {100, 100, 200}},
        {"only modest buttons are left alone", {300, 200}, {50, 50}, {1, 1}, {300, 200}},
        {"others are never narrowed", {300, 120}, {50, 50}, {0, 1}, {300, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ButtonFlow::modestWidths(c.widths, c.needs, c.modest), c.capped);
    }
}

} // namespace
} // namespace corvelle
