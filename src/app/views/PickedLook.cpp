/*
 * Builds the two looks of an answer row, picked and not, and draws the check mark a picked look
 * carries. The check's square and the symbol drawn in it come from one scaled size, so both follow
 * the text scale together.
 */
#include "app/views/PickedLook.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/Contrast.h"
#include "app/kit/PlainText.h"
#include "app/kit/SymbolIcon.h"

#include <QPainter>
#include <QRectF>

namespace corvelle
{

PickedLook PickedLook::of(bool picked)
{
    const auto white = [](double alpha) { return QColor::fromRgbF(1, 1, 1, float(alpha)); };
    const QColor question = CVColor::invader();
    if (!picked)
        return {white(0.035), white(0.05), white(0.06), textAt(0.35), QColor()};
    // Picked: a 20 % tint of the question colour as fill, the colour itself for border, badge and
    // check, and the badge text from textOn over that colour.
    return {CVColor::withAlpha(question, 0.2), question, question, textOn(question), question};
}

namespace
{

// The check mark's symbol size; the square it is drawn in holds the whole glyph.
double checkSymbolSize()
{
    return CVFont::scaledSize(12);
}

} // namespace

double PickedLook::checkSide()
{
    return SymbolIcon::boxSide(checkSymbolSize());
}

void PickedLook::paintCheck(QPainter& painter, const QRectF& box) const
{
    if (!check.isValid())
        return;
    SymbolIcon::paint(painter, box, QStringLiteral("checkmark.circle.fill"), checkSymbolSize(), check);
}

} // namespace corvelle
