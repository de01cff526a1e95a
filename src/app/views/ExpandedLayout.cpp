/*
 * Computes the expanded panel's sizes and content choices without widgets: a height cap from the
 * screen's usable area, header and wing widths around the notch, which card wins by priority, and
 * how page flags close one another. The toggles close only the pages each one names, so palette
 * can be set together with widgets or tray, and shown() settles it by giving palette first claim.
 * The animation choice depends on the style, except that reduced motion overrides every style.
 */
#include "app/views/ExpandedLayout.h"

#include <algorithm>

namespace corvelle::ExpandedLayout
{

int mostHeight(const QRect& area)
{
    // Truncates toward zero: a usable area 1000 high gives 800.
    return static_cast<int>(area.height() * kMostOfScreen);
}

int room(const std::optional<ScreenInfo>& screen)
{
    // A negative result is clamped to 0, the same as having no screen.
    return screen ? std::max(mostHeight(screen->usableArea()), 0) : 0;
}

Notch Notch::of(const std::optional<ScreenInfo>& screen)
{
    if (!screen)
        return {};
    return Notch{std::max(screen->notchWidth, 0), std::max(screen->topSafeAreaInset, 0)};
}

int Notch::gap() const
{
    // A 180-wide notch gives a gap of 204, which is 12 on each side. Without a notch the gap stays
    // 0 and the wings meet.
    return width > 0 ? width + 24 : width;
}

int Notch::headerHeight() const
{
    // The band is at least 28 high even when there is no notch or inset.
    return std::max(topInset, 28);
}

int contentWidth(bool showsSomething, int effectiveWidth, const Notch& notch)
{
    if (showsSomething)
        return effectiveWidth;
    // With a notch of 180, max(400, 420) keeps 420. A notch of 250 gives 470. Either result is
    // then capped at the effective width.
    if (notch.width > 0)
        return std::min(effectiveWidth, std::max(notch.width + 220, 420));
    return std::min(effectiveWidth, 420);
}

int wingWidth(int contentWidth, const Notch& notch)
{
    // With content 420 and notch 180: (420 − 16 − 204) / 2 = 100 per wing.
    return std::max(0, (contentWidth - 16 - notch.gap()) / 2);
}

Card chooseCard(const CardInputs& inputs)
{
    // The checks run in priority order: a waiting request, then a Codex question, then a timeline.
    // The just-finished card only shows while the pointer is not hovering.
    if (inputs.pending)
        return Card::approval;
    if (inputs.codexQuestion)
        return Card::codexQuestion;
    if (inputs.timeline)
        return Card::timeline;
    if (!inputs.hovering && inputs.justFinishedKnown)
        return Card::justFinished;
    return Card::activity;
}

void PageFlags::togglePalette()
{
    palette = !palette;
    if (palette) {
        history = false;
        timeline = false;
    }
}

void PageFlags::toggleWidgets()
{
    widgets = !widgets;
    if (widgets) {
        tray = false;
        history = false;
        palette = false;
        timeline = false;
    }
}

void PageFlags::toggleTray()
{
    tray = !tray;
    if (tray) {
        widgets = false;
        history = false;
        palette = false;
        timeline = false;
    }
}

bool PageFlags::toggleHistory()
{
    // The flag is read before it flips, so the result is true only when opening. Only opening
    // closes tray and widgets.
    const bool opening = !history;
    if (opening) {
        tray = false;
        widgets = false;
    }
    history = !history;
    if (history) {
        palette = false;
        timeline = false;
    }
    return opening;
}

void PageFlags::timelineOpened()
{
    history = false;
    palette = false;
    tray = false;
    widgets = false;
}

void PageFlags::requestArrived()
{
    history = false;
}

Page PageFlags::shown(bool pending) const
{
    // The palette shows even while requests wait. Every other page gives way to the card while
    // anything is pending.
    if (palette)
        return Page::palette;
    if (widgets && !pending)
        return Page::widgets;
    if (tray && !pending)
        return Page::tray;
    if (history && !pending)
        return Page::history;
    return Page::none;
}

bool PageFlags::any() const
{
    return palette || widgets || tray || history;
}

AnimationSpec contentAnimation(const CVInterfaceStyle& style, bool reduceMotion)
{
    // Reduced motion gets a 0.1 ease-out in every style.
    if (reduceMotion)
        return AnimationSpec::easeOut(0.1);
    switch (style.value()) {
    case CVInterfaceStyle::Case::focus:
        return AnimationSpec::easeInOut(0.2);
    case CVInterfaceStyle::Case::aurora:
        return AnimationSpec::spring(0.38, 0.96);
    case CVInterfaceStyle::Case::studio:
        return AnimationSpec::easeOut(0.18);
    case CVInterfaceStyle::Case::classic:
        break;
    }
    // Classic, and any case the switch does not return from, uses this spring.
    return AnimationSpec::spring(0.36, 0.8);
}

bool cardScales(const CVInterfaceStyle& style, bool reduceMotion)
{
    return style == CVInterfaceStyle::classic && !reduceMotion;
}

} // namespace corvelle::ExpandedLayout
