#include "core/protocol/CVPaths.h"

#include "core/base/FileIO.h"
#include "core/base/Home.h"

#include <cstdlib>

namespace corvelle::CVPaths
{

// The folders follow $HOME on every call rather than once per process, so that tests and
// tools that point HOME elsewhere see consistent locations.
std::filesystem::path home()
{
    return homeFolder() / ".corvelle";
}

std::filesystem::path bin()
{
    return home() / "bin";
}

std::filesystem::path run()
{
    return home() / "run";
}

std::filesystem::path cache()
{
    return home() / "cache";
}

std::filesystem::path data()
{
    return home() / "data";
}

std::filesystem::path socket()
{
    if (const char* overridden = std::getenv("CORVELLE_SOCKET"); overridden && *overridden)
        return overridden;
    return run() / "corvelle.sock";
}

Result<void> ensure()
{
    for (const auto& folder : {home(), bin(), run(), cache(), data()}) {
        if (auto result = ensureDirectory(folder, 0700); !result)
            return result;
    }
    return {};
}

} // namespace corvelle::CVPaths
