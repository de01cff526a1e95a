#include "app/kit/TitleRoom.h"

#include <algorithm>

namespace corvelle
{

TitleRoom shareTitleRoom(int room, int title, int floor, const std::vector<ChipRoom>& chips, int spacing)
{
    room = std::max(0, room);
    title = std::max(0, title);
    floor = std::min(std::max(0, floor), title);
    spacing = std::max(0, spacing);
    // The chips kept: the first `kept` of them, the fewest left out that leave the title its floor.
    std::size_t kept = chips.size();
    const auto leastOfKept = [&] {
        int sum = 0;
        for (std::size_t i = 0; i < kept; ++i)
            sum += std::max(0, std::min(chips[i].least, chips[i].natural)) + spacing;
        return sum;
    };
    while (kept > 0 && room - leastOfKept() < floor)
        --kept;

    TitleRoom shared;
    shared.chips.assign(chips.size(), 0);
    const int least = leastOfKept();
    shared.title = std::clamp(room - least, 0, title);
    // What the title does not take goes to the kept chips, up to their whole widths, in order.
    int spare = room - least - shared.title;
    for (std::size_t i = 0; i < kept; ++i) {
        const int chipLeast = std::max(0, std::min(chips[i].least, chips[i].natural));
        const int grown = std::clamp(spare, 0, std::max(0, chips[i].natural) - chipLeast);
        shared.chips[i] = chipLeast + grown;
        spare -= grown;
    }
    return shared;
}

} // namespace corvelle
