#pragma once

#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

/// What the window system tells about the screen being shared.
class ScreenShareProbe
{
public:
    virtual ~ScreenShareProbe() = default;

    /// Whether the window system itself reports the screen as shared.
    virtual bool sessionReportsSharing() const = 0;
    /// The names of the windows on screen, in the window system's order (an empty text for a
    /// window without one); absent when the window list cannot be had.
    virtual std::optional<std::vector<std::string>> onScreenWindowNames() const = 0;
};

/// On X11, the titles of the viewable top-level and managed windows, read through the
/// application's own X connection; anywhere else (Wayland, offscreen) no window list. No window
/// system here reports sharing by itself. Use on the GUI thread.
class SystemScreenShareProbe final : public ScreenShareProbe
{
public:
    bool sessionReportsSharing() const override;
    std::optional<std::vector<std::string>> onScreenWindowNames() const override;
};

/// Answers set by hand, for tests.
class FixedScreenShareProbe final : public ScreenShareProbe
{
public:
    bool sessionReportsSharing() const override
    {
        return sessionShared;
    }
    std::optional<std::vector<std::string>> onScreenWindowNames() const override
    {
        return windowNames;
    }

    bool sessionShared = false;
    std::optional<std::vector<std::string>> windowNames = std::vector<std::string>{};
};

} // namespace corvelle
