#include "platform/WindowServerSpaces.h"

#include "core/base/Log.h"

namespace corvelle
{

WindowServerSpaces& WindowServerSpaces::system()
{
    static NoWindowServerSpaces spaces;
    return spaces;
}

WindowServerSpaces::SpaceId NoWindowServerSpaces::create()
{
    static bool told = false;
    if (!told) {
        told = true;
        logLine("Corvelle: this desktop has no window space above the lock screen; the panel is not shown there");
    }
    return 0;
}

WindowServerSpaces::SpaceId RecordingWindowServerSpaces::create()
{
    calls.push_back("create");
    return m_next++;
}

void RecordingWindowServerSpaces::setAbsoluteLevel(SpaceId space, std::int32_t level)
{
    calls.push_back("level " + std::to_string(space) + " " + std::to_string(level));
}

void RecordingWindowServerSpaces::show(SpaceId space)
{
    calls.push_back("show " + std::to_string(space));
}

void RecordingWindowServerSpaces::addWindow(WindowNumber window, SpaceId space)
{
    calls.push_back("add " + std::to_string(window) + " to " + std::to_string(space));
}

void RecordingWindowServerSpaces::removeWindow(std::int32_t window, SpaceId space)
{
    calls.push_back("remove " + std::to_string(window) + " from " + std::to_string(space));
}

void RecordingWindowServerSpaces::hide(SpaceId space)
{
    calls.push_back("hide " + std::to_string(space));
}

void RecordingWindowServerSpaces::destroy(SpaceId space)
{
    calls.push_back("destroy " + std::to_string(space));
}

} // namespace corvelle
