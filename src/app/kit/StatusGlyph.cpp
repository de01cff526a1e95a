/*
 * Maps a session phase to what its status glyph shows and draws it: either the spinner or a named
 * symbol, plus a colour and the phase's label. content() is the single mapping. side() and paint()
 * both split working from every other phase. The spinner is sized from kSpinnerPx times the
 * content scale factor and centred in the given rect. Symbols go through SymbolIcon at the glyph's
 * point size.
 */
#include "app/kit/StatusGlyph.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/PixelRingSpinner.h"
#include "app/kit/SymbolIcon.h"

namespace corvelle
{
namespace
{

// Alpha factor applied to the style's text colour for the inactive and unknown phases, which have
// no colour of their own.
constexpr double kDimmedText = 0.52;

QColor dimmed(const CVInterfaceStyle& style)
{
    return CVColor::scaledAlpha(style.text(), kDimmedText);
}

} // namespace

StatusGlyph::Content StatusGlyph::content(SessionPhase phase, const CVInterfaceStyle& style)
{
    Content result;
    // The label is converted as UTF-8 using its explicit size rather than relying on a terminating
    // null.
    result.label = QString::fromUtf8(phase.label().data(), static_cast<qsizetype>(phase.label().size()));
    // Only working sets spinner. Every other listed phase names a symbol and a colour.
    switch (phase.value()) {
    case SessionPhase::Value::working:
        result.spinner = true;
        result.colour = style.accent();
        break;
    case SessionPhase::Value::waiting:
        result.symbol = QStringLiteral("hourglass");
        result.colour = CVColor::amber();
        break;
    case SessionPhase::Value::completed:
        result.symbol = QStringLiteral("checkmark.circle.fill");
        result.colour = CVColor::go();
        break;
    case SessionPhase::Value::interrupted:
        result.symbol = QStringLiteral("pause.circle.fill");
        result.colour = CVColor::amber();
        break;
    case SessionPhase::Value::failed:
        result.symbol = QStringLiteral("xmark.circle.fill");
        result.colour = CVColor::stop();
        break;
    case SessionPhase::Value::inactive:
        result.symbol = QStringLiteral("moon.circle");
        result.colour = dimmed(style);
        break;
    case SessionPhase::Value::unknown:
        // A plain ring: a question mark beside the agent's logo read as a missing icon.
        result.symbol = QStringLiteral("circle");
        result.colour = dimmed(style);
        break;
    }
    return result;
}

namespace
{

// The spinner's cells grow with the text scale, as the symbols beside it do.
double spinnerPx()
{
    return StatusGlyph::kSpinnerPx * CVFont::contentScaleFactor();
}

} // namespace

double StatusGlyph::side(double scale) const
{
    // Colour does not affect the spinner's size, so a default QColor is enough to measure it.
    if (phase == SessionPhase::working)
        return PixelRingSpinner{QColor(), spinnerPx(), true}.size(scale).width();
    // Symbols occupy SymbolIcon::boxSide(size); at the default size of 12 that is 12 × 1.2 = 14.4.
    return SymbolIcon::boxSide(size);
}

void StatusGlyph::paint(QPainter& painter, const QRectF& rect, double t, bool reduceMotion, double scale) const
{
    // The style is read at paint time, so a change of interface style shows at the next repaint
    // without rebuilding the glyph.
    const Content shown = content(phase, CVInterfaceStyle::current());
    if (shown.spinner) {
        const PixelRingSpinner spinner{shown.colour, spinnerPx(), true};
        const QSizeF spinnerSize = spinner.size(scale);
        // The top-left corner is placed so the spinner's centre meets the rect's centre: a 10-wide
        // spinner in a rect centred at x 20 starts at x 15.
        spinner.paint(
            painter,
            QPointF(rect.center().x() - spinnerSize.width() / 2, rect.center().y() - spinnerSize.height() / 2),
            t,
            reduceMotion,
            scale);
        return;
    }
    SymbolIcon::paint(painter, rect, shown.symbol, size, shown.colour);
}

} // namespace corvelle
