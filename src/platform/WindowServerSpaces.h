#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvelle
{

/// A window-server space above everything else, the lock screen included, that can carry one
/// window. The X11 desktop has no such thing: `NoWindowServerSpaces` logs once and does nothing.
class WindowServerSpaces
{
public:
    using SpaceId = std::uint64_t;
    using WindowNumber = std::int64_t;

    virtual ~WindowServerSpaces() = default;

    virtual SpaceId create() = 0;
    virtual void setAbsoluteLevel(SpaceId space, std::int32_t level) = 0;
    virtual void show(SpaceId space) = 0;
    virtual void addWindow(WindowNumber window, SpaceId space) = 0;
    virtual void removeWindow(std::int32_t window, SpaceId space) = 0;
    virtual void hide(SpaceId space) = 0;
    virtual void destroy(SpaceId space) = 0;

    /// The one the application uses on this platform.
    static WindowServerSpaces& system();
};

/// The spaces of a desktop that has none: every call does nothing; the first says once, in the
/// log, that the panel cannot be shown above the lock screen.
class NoWindowServerSpaces final : public WindowServerSpaces
{
public:
    SpaceId create() override;
    void setAbsoluteLevel(SpaceId, std::int32_t) override {}
    void show(SpaceId) override {}
    void addWindow(WindowNumber, SpaceId) override {}
    void removeWindow(std::int32_t, SpaceId) override {}
    void hide(SpaceId) override {}
    void destroy(SpaceId) override {}
};

/// Remembers every call in order, for tests ("create", "level 7 2147483647", "add 42 to 7", …).
class RecordingWindowServerSpaces final : public WindowServerSpaces
{
public:
    SpaceId create() override;
    void setAbsoluteLevel(SpaceId space, std::int32_t level) override;
    void show(SpaceId space) override;
    void addWindow(WindowNumber window, SpaceId space) override;
    void removeWindow(std::int32_t window, SpaceId space) override;
    void hide(SpaceId space) override;
    void destroy(SpaceId space) override;

    std::vector<std::string> calls;

private:
    SpaceId m_next = 7;
};

} // namespace corvelle
