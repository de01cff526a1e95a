#pragma once

#include "app/kit/CVInterfaceStyle.h"
#include "core/records/SessionPhase.h"

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace corvelle
{

/// The values that dress the styled session board in one of the focus, aurora and studio styles.
struct SessionBoardLook
{
    int headerSpacing = 9;
    int horizontalPadding = 8;
    int rowSpacing = 0;
    double rowRadius = 9;
    /// No border when fully transparent.
    QColor rowBorder;
    /// The row background runs from the first colour (top leading) to the second (bottom trailing).
    QColor rowFillFrom;
    QColor rowFillTo;
    bool separators = false;
    bool rowNumbers = false;
    bool emblem = false;
    QString title;
    QColor titleColour;

    static SessionBoardLook of(const CVInterfaceStyle& style);

    /// The most the list is ever given: while the panel is hovered no cap of its own (it grows into
    /// the room the panel has on the screen before it scrolls), otherwise 150 grown by the text
    /// scale as its rows grow (a short screen's panel still cuts it shorter).
    static int listCap(bool full, double textScale);
    /// The same at the current text scale.
    static int listCap(bool full);

    /// A studio row's number: the position plus 1, at least two digits.
    static QString rowNumber(int position);
};

/// The board's summary header for the sessions' phases.
struct SessionBoardHeader
{
    int working = 0;
    int waiting = 0;
    /// "<waiting> need you", only when something waits.
    std::optional<QString> needYou;
    /// "<working> working", or "<count> recent" when nothing works.
    QString activity;

    static SessionBoardHeader of(const std::vector<SessionPhase>& phases);
};

} // namespace corvelle
