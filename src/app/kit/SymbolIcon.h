#pragma once

#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

class QPainter;

namespace corvelle
{

/// Symbol icons by their system-symbol names ("checkmark.circle.fill", "terminal", …), drawn
/// from the Material Icons font that ships in the bundle. One table maps every name the
/// interface uses to its glyph; views use only names from it. An unknown name draws nothing and
/// is logged once.
namespace SymbolIcon
{

/// Every name in the table, in table order.
const QStringList& names();
/// The glyph (a code point of the icon font) for a name; none for a name not in the table.
std::optional<char32_t> glyph(const QString& name);
/// The icon font's own name for the glyph ("check_circle"), for contact sheets.
QString materialName(const QString& name);

/// The side of the square an icon of `size` occupies. `size` is the font size the symbol
/// stands beside (device-independent pixels, already scaled where the text is); the icon's
/// visible shape is about as tall as that text's capitals plus descent.
double boxSide(double size);

/// Paints the icon `name` at `size` in `colour`, centred in `rect`. Draws nothing for an unknown
/// name (logged once per name) or when the icon font is not available (logged once).
void paint(QPainter& painter, const QRectF& rect, const QString& name, double size, const QColor& colour);

} // namespace SymbolIcon
} // namespace corvelle
