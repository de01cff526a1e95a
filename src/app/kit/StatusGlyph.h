#pragma once

#include "app/kit/CVInterfaceStyle.h"
#include "core/records/SessionPhase.h"

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

namespace corvelle
{

/// The glyph beside a session's status line: the ring spinner while the agent works, a symbol
/// for every other phase. Carries the phase's label for accessibility.
struct StatusGlyph
{
    SessionPhase phase;
    /// The symbol's point size; the spinner does not depend on it.
    double size = 12.0;

    /// The spinner's requested cell size at text scale 1; it grows with the text scale.
    static constexpr double kSpinnerPx = 1.7;

    struct Content
    {
        /// True for the spinner; otherwise `symbol` names the symbol icon.
        bool spinner = false;
        QString symbol;
        QColor colour;
        QString label;
    };

    /// What a phase shows in `style`.
    static Content content(SessionPhase phase, const CVInterfaceStyle& style);

    /// The glyph's square side at display scale `scale`.
    double side(double scale) const;
    /// Draws the glyph centred in `rect`, in the current interface style, at sprite time `t`.
    void paint(QPainter& painter, const QRectF& rect, double t, bool reduceMotion, double scale) const;
};

} // namespace corvelle
