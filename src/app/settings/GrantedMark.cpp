/*
 * Paints a check symbol followed by the word "Granted" in the go colour. The widget's fixed size
 * is computed once in the constructor from the caption font and the symbol box, and `paintEvent`
 * lays out within that size.
 */
#include "app/settings/GrantedMark.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/SymbolIcon.h"
#include "app/settings/SettingsLook.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace corvelle
{
namespace
{

// The check beside the text grows with it.
double symbolSize()
{
    return CVFont::scaledSize(11);
}

constexpr double kGap = 4;

QString text()
{
    return QStringLiteral("Granted");
}

} // namespace

GrantedMark::GrantedMark(QWidget* parent)
    : QWidget(parent)
{
    setFont(SettingsLook::caption().toQFont());
    const QFontMetrics metrics(font());
    const int side = static_cast<int>(SymbolIcon::boxSide(symbolSize()));
    // Width is the symbol box, plus the 4-pixel gap, plus the text advance, plus 2 pixels. Height
    // is the taller of the text and the box. For example, a 14-pixel box and 50-pixel text give 70
    // pixels by at least 14.
    setFixedSize(side + static_cast<int>(kGap) + metrics.horizontalAdvance(text()) + 2,
                 std::max(metrics.height(), side));
}

void GrantedMark::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double side = SymbolIcon::boxSide(symbolSize());
    // The symbol box is centred vertically: a 20-pixel-high widget and a 14-pixel box put it at y
    // = 3.
    SymbolIcon::paint(painter,
                      QRectF(0, (height() - side) / 2, side, side),
                      QStringLiteral("checkmark.circle.fill"),
                      symbolSize(),
                      CVColor::go());
    painter.setFont(font());
    painter.setPen(CVColor::go());
    // The text takes the rest of the width after the symbol and the gap, centred vertically.
    painter.drawText(QRectF(side + kGap, 0, width() - side - kGap, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

} // namespace corvelle
