#pragma once

#include <filesystem>
#include <functional>

class QObject;

namespace corvelle
{

/// Whether a Focus (do-not-disturb) mode is on.
class FocusProbe
{
public:
    virtual ~FocusProbe() = default;
    virtual bool focusModeActive() const = 0;
    /// Calls `changed` on `receiver`'s thread whenever the answer may have changed, while
    /// `receiver` lives; false when this probe cannot tell (it is then asked at each check).
    virtual bool watch(QObject* /*receiver*/, std::function<void()> /*changed*/)
    {
        return false;
    }

    /// "Library/DoNotDisturb/DB/Assertions.json" under the home folder: where a desktop that
    /// records Focus assertions keeps them.
    static std::filesystem::path assertionsPath();
    /// Whether the assertions file at `path` shows a Focus mode: its object's "data" array of
    /// objects has a first object whose "storeAssertionRecords" array is not empty. False for a
    /// missing, unreadable or differently shaped file.
    static bool assertionsShowFocus(const std::filesystem::path& path);
};

/// This desktop keeps no Focus assertions: never a Focus mode.
class SystemFocusProbe final : public FocusProbe
{
public:
    bool focusModeActive() const override
    {
        return false;
    }
};

/// A Focus state set by hand, for tests.
class FixedFocusProbe final : public FocusProbe
{
public:
    bool focusModeActive() const override
    {
        return active;
    }

    bool active = false;
};

} // namespace corvelle
