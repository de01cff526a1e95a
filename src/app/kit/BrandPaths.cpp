/*
 * Parses each `AgentLooks` row that has a path mark and path data into an outline, once, on the
 * first call to `all`. The results are kept in a map keyed by source id, and `find` looks ids up
 * in that map.
 */
#include "app/kit/BrandPaths.h"

#include "app/kit/AgentLooks.h"
#include "app/kit/PathData.h"
#include "core/base/Log.h"

namespace corvelle::BrandPaths
{
namespace
{

QPainterPath build(const char* name, const char* data)
{
    auto path = PathData::parse(QString::fromLatin1(data));
    if (!path) {
        // The data is fixed in the program; a typo shows as a missing mark, not a crash.
        logLine(std::string("the brand mark \"") + name + "\" does not read; drawing nothing");
        // A failed parse still stores an entry, so `find` returns a non-null, empty path for that
        // id.
        QPainterPath empty;
        empty.setFillRule(Qt::WindingFill);
        return empty;
    }
    return *path;
}

} // namespace

const std::map<QString, QPainterPath>& all()
{
    // The map is a function-local static, so it is built once and its paths stay at fixed
    // addresses for the pointers `find` hands out.
    static const std::map<QString, QPainterPath> marks = [] {
        std::map<QString, QPainterPath> built;
        for (const auto& look : AgentLooks::all()) {
            if (look.mark == AgentLook::Mark::path && look.markPath)
                built.emplace(QString::fromLatin1(look.source), build(look.source, look.markPath));
        }
        return built;
    }();
    return marks;
}

const QPainterPath* find(const QString& source)
{
    const auto& marks = all();
    const auto it = marks.find(source);
    return it == marks.end() ? nullptr : &it->second;
}

} // namespace corvelle::BrandPaths
