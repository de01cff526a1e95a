/*
 * Turns the current interface style into the numbers, colours and title that dress the session
 * board. It also works out how tall the list may grow, the studio style's row numbers, and the
 * header's summary counts. `of` sets only the fields a style changes, so every other field keeps
 * the value given in the struct. The header is counted afresh from a list of phases on each call.
 */
#include "app/views/SessionBoardLook.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/ListScrollArea.h"

#include <algorithm>
#include <cmath>

namespace corvelle
{

SessionBoardLook SessionBoardLook::of(const CVInterfaceStyle& style)
{
    SessionBoardLook look;
    // The border and both fill colours start fully transparent, so focus and classic rows get
    // neither a border nor a background.
    look.rowBorder = Qt::transparent;
    look.rowFillFrom = Qt::transparent;
    look.rowFillTo = Qt::transparent;
    // Any field a case leaves alone keeps its struct default. For focus and classic these are
    // header spacing 9, padding 8, row spacing 0 and radius 9.
    switch (style.value()) {
    case CVInterfaceStyle::Case::aurora:
        look.headerSpacing = 12;
        look.horizontalPadding = 12;
        look.rowSpacing = 7;
        look.rowRadius = 15;
        look.rowBorder = CVColor::scaledAlpha(style.accent(), 0.12);
        look.rowFillFrom = CVColor::scaledAlpha(style.accent(), 0.11);
        look.rowFillTo = CVColor::scaledAlpha(style.surface(), 0.6);
        look.emblem = true;
        look.title = QStringLiteral("Your agents");
        look.titleColour = style.accent();
        break;
    case CVInterfaceStyle::Case::studio:
        look.headerSpacing = 9;
        look.horizontalPadding = 12;
        look.rowSpacing = 5;
        look.rowRadius = 7;
        look.rowBorder = CVColor::scaledAlpha(style.accent(), 0.09);
        look.rowFillFrom = style.surface();
        look.rowFillTo = style.surface();
        look.rowNumbers = true;
        look.title = QStringLiteral("SESSIONS");
        look.titleColour = style.accent();
        break;
    // Focus and classic share one plain look: rows split by separators instead of bordered cards,
    // and a title in the text colour rather than the accent.
    case CVInterfaceStyle::Case::focus:
    case CVInterfaceStyle::Case::classic:
        look.separators = true;
        look.title = QStringLiteral("Sessions");
        look.titleColour = style.text();
        break;
    }
    return look;
}

int SessionBoardLook::listCap(bool full, double textScale)
{
    if (full)
        return ListScrollArea::kUncapped;
    // The cap grows with the text scale and is rounded to the nearest pixel. For example, a scale
    // of 1.25 gives 150 × 1.25 = 187.5, which rounds to 188.
    return static_cast<int>(std::lround(150 * textScale));
}

int SessionBoardLook::listCap(bool full)
{
    return listCap(full, CVFont::contentScaleFactor());
}

QString SessionBoardLook::rowNumber(int position)
{
    // The position counts from zero and the number from one. Position 0 reads "01", 9 reads "10",
    // and 99 reads "100", because the width is a minimum only.
    return QString::asprintf("%02d", position + 1);
}

SessionBoardHeader SessionBoardHeader::of(const std::vector<SessionPhase>& phases)
{
    SessionBoardHeader header;
    // Phases other than working and waiting add to neither count, but they still count towards the
    // "recent" total.
    for (SessionPhase phase : phases) {
        if (phase == SessionPhase::working)
            ++header.working;
        else if (phase == SessionPhase::waiting)
            ++header.waiting;
    }
    if (header.waiting >= 1)
        header.needYou = QStringLiteral("%1 need you").arg(header.waiting);
    // For example, {working, waiting, completed} gives "1 need you" and "1 working". An empty list
    // gives no needYou and "0 recent".
    header.activity = header.working >= 1 ? QStringLiteral("%1 working").arg(header.working)
                                          : QStringLiteral("%1 recent").arg(phases.size());
    return header;
}

} // namespace corvelle
