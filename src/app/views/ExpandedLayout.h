#pragma once

#include "app/kit/AnimationSpec.h"
#include "app/kit/CVInterfaceStyle.h"
#include "platform/ScreenProvider.h"

#include <QRect>
#include <QString>

#include <optional>
#include <string>

namespace corvelle
{

/// The rules of the expanded panel that do not need a widget: its width beside the notch, which
/// card or page the content area shows, how the pages open and close one another, and how a
/// change of content animates.
namespace ExpandedLayout
{

/// The least room between what a card or page draws and the panel's left and right edges.
inline constexpr int kContentInset = 10;
/// The least room between what a card or page draws and the panel's rounded bottom edge.
inline constexpr int kContentBottomInset = 8;

/// The expanded view below the bar never takes more than this share of its work area's height.
inline constexpr double kMostOfScreen = 0.8;
/// The most the expanded view below the bar may take in a work area of `area`.
int mostHeight(const QRect& area);
/// The room the expanded view has on `screen` below the bar: what grows with its content (a
/// session list, a command) takes this before it scrolls. 0 without a screen.
int room(const std::optional<ScreenInfo>& screen);

/// The notch of the panel's screen as the header band needs it.
struct Notch
{
    /// Width of the camera housing; 0 without a notch.
    int width = 0;
    /// Height of the housing (the screen's top inset); 0 without a screen or notch.
    int topInset = 0;

    static Notch of(const std::optional<ScreenInfo>& screen);
    /// The free space the header leaves in the middle: the notch and 12 points either side.
    int gap() const;
    /// The header band's height.
    int headerHeight() const;
};

/// The content's width: the full effective width while anything is shown; otherwise just
/// wide enough to frame the notch.
int contentWidth(bool showsSomething, int effectiveWidth, const Notch& notch);
/// Each wing's width beside the gap, never below 0.
int wingWidth(int contentWidth, const Notch& notch);

enum class Card
{
    approval,
    codexQuestion,
    timeline,
    justFinished,
    activity,
};

struct CardInputs
{
    bool pending = false;
    bool codexQuestion = false;
    bool timeline = false;
    bool hovering = false;
    /// The just-finished session is set and still known to the store.
    bool justFinishedKnown = false;
};

Card chooseCard(const CardInputs& inputs);

enum class Page
{
    none,
    palette,
    widgets,
    tray,
    history,
};

/// Which pages are open. The palette and history flags are the panel's own; the widgets, tray
/// and timeline flags mirror the store's.
struct PageFlags
{
    bool palette = false;
    bool history = false;
    bool widgets = false;
    bool tray = false;
    bool timeline = false;

    void togglePalette();
    void toggleWidgets();
    void toggleTray();
    /// True when the page is about to open, so a history load starts.
    bool toggleHistory();
    /// A session's timeline opened: every page closes.
    void timelineOpened();
    /// The first request arrived: the history page closes for good.
    void requestArrived();

    /// What the content area shows with or without waiting requests (none: the current card).
    Page shown(bool pending) const;
    bool any() const;
    bool operator==(const PageFlags&) const = default;
};

/// How a change of the shown card or page animates.
AnimationSpec contentAnimation(const CVInterfaceStyle& style, bool reduceMotion);
/// Whether a new card scales up as it fades in (classic, with motion).
bool cardScales(const CVInterfaceStyle& style, bool reduceMotion);

} // namespace ExpandedLayout
} // namespace corvelle
