#pragma once

#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace corvelle
{

/// One attached screen as the panel's placement needs it.
struct ScreenInfo
{
    /// The identifier under which a chosen screen is stored ("notchDisplayID").
    QString displayID;
    /// The screen's frame in points.
    QRect frame;
    /// Height of the camera housing at the top (0 for a screen without a notch).
    int topSafeAreaInset = 0;
    /// Width of the camera housing (0 without a notch).
    int notchWidth = 0;
    /// The part of the frame that the desktop's bars and docks leave free (its work area);
    /// empty when unknown, which means the whole frame.
    QRect workArea = {};

    /// Where the panel may go: the work area, or the frame when there is none.
    QRect usableArea() const
    {
        return workArea.isEmpty() ? frame : workArea;
    }

    bool operator==(const ScreenInfo&) const = default;
};

/// The attached screens, in the system's order, and the main one.
class ScreenProvider
{
public:
    virtual ~ScreenProvider() = default;
    virtual std::vector<ScreenInfo> screens() const = 0;
    /// The screen with the focused window (the primary screen here); absent without screens.
    virtual std::optional<ScreenInfo> mainScreen() const = 0;

    /// The provider in use: the system's screens unless a test replaced it.
    static const ScreenProvider& current();
    /// Replaces the provider (not owned); null restores the system's.
    static void setCurrent(const ScreenProvider* provider);
};

/// The screens Qt reports, each with its work area (on X11 what the window manager publishes in
/// _NET_WORKAREA from the struts of bars and docks). There are no notched screens on this
/// platform; for tests and screenshots, CORVELLE_FAKE_NOTCH=<width>x<height> gives the primary
/// screen a notch.
class SystemScreenProvider final : public ScreenProvider
{
public:
    std::vector<ScreenInfo> screens() const override;
    std::optional<ScreenInfo> mainScreen() const override;
};

/// A fixed list of screens, for tests.
class FixedScreenProvider final : public ScreenProvider
{
public:
    explicit FixedScreenProvider(std::vector<ScreenInfo> screens, std::optional<std::size_t> mainIndex = 0)
        : m_screens(std::move(screens))
        , m_main(mainIndex)
    {
    }
    std::vector<ScreenInfo> screens() const override
    {
        return m_screens;
    }
    std::optional<ScreenInfo> mainScreen() const override
    {
        if (!m_main || *m_main >= m_screens.size())
            return std::nullopt;
        return m_screens[*m_main];
    }

private:
    std::vector<ScreenInfo> m_screens;
    std::optional<std::size_t> m_main;
};

} // namespace corvelle
