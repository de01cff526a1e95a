/*
 * Draws an agent's logo into a `size` square and picks which of five drawings it gets. `kind`
 * decides from the source id alone, checking in turn that the id is safe as a file name, whether
 * the bundle has a picture, and which mark the agent's `AgentLooks` row names, and falls back to a
 * letter tile. `paint` calls `kind` again each time it paints and draws the matching case inside a
 * saved and restored painter state. `tileLetter` checks the name against every letter-tile row, so
 * agents whose names start alike get two characters.
 */
#include "app/kit/AgentSpriteView.h"

#include "app/kit/AgentLogo.h"
#include "app/kit/AgentLooks.h"
#include "app/kit/AgentName.h"
#include "app/kit/BrandMarkShape.h"
#include "app/kit/BrandPaths.h"
#include "app/kit/CVColor.h"
#include "app/kit/ClaudeBurst.h"
#include "app/kit/FontSpec.h"
#include "app/kit/OpenAILogoShape.h"
#include "app/kit/Shapes.h"

namespace corvelle
{
namespace
{

// Tile proportions. Fill and border scale the agent colour's alpha; radius and letter size scale
// the square's width. At size 16 the corner radius is 4.48 and the letter size is 9.6.
constexpr double kTileFill = 0.18;
constexpr double kTileBorder = 0.4;
constexpr double kTileRadius = 0.28;
constexpr double kTileLine = 0.75;
constexpr double kLetterSize = 0.6;

// The rule is set on this copy, so the caller's path is left as it is. Under the winding rule,
// holes come from contours running the other way round, which is how the `AgentLooks` path data is
// written.
void fillPath(QPainter& painter, QPainterPath path, const QColor& colour)
{
    path.setFillRule(Qt::WindingFill);
    painter.fillPath(path, colour);
}

void paintTile(QPainter& painter, const QRectF& square, const QString& source)
{
    const QColor colour = CVColor::agent(source);
    const double radius = square.width() * kTileRadius;
    Shapes::fillRoundedRect(painter, square, radius, CVColor::scaledAlpha(colour, kTileFill));
    const QString letter = AgentSpriteView::tileLetter(source);
    if (!letter.isEmpty()) {
        // Uses the paint device's own DPI when the painter has one, so the letter is sized for the
        // surface it lands on.
        const QFont font = FontSpec{square.width() * kLetterSize, QFont::Black, FontDesign::rounded}.toQFont(
            painter.device() ? painter.device()->logicalDpiY() : FontSpec::logicalDpi());
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(square, Qt::AlignCenter, letter);
    }
    // The border is stroked last, over both the fill and the letter.
    Shapes::strokeRoundedRectInside(painter, square, radius, kTileLine, CVColor::scaledAlpha(colour, kTileBorder));
}

} // namespace

AgentSpriteView::Kind AgentSpriteView::kind(const QString& source)
{
    // An unsafe id never reaches `AgentLogo::image`, so it is never used to look up a picture.
    if (!AgentLogo::isSafeSource(source))
        return Kind::tile;
    if (AgentLogo::image(source))
        return Kind::picture;
    const AgentLook* look = AgentLooks::find(source);
    // An id with no row is treated as a letter tile.
    switch (look ? look->mark : AgentLook::Mark::letterTile) {
    case AgentLook::Mark::codex:
        return Kind::codexMark;
    case AgentLook::Mark::path:
        // A path row without `markPath` has no `BrandPaths` entry and so gets a tile. A row whose
        // data fails to parse still has an entry and is drawn as an empty path.
        return BrandPaths::find(source) ? Kind::brandMark : Kind::tile;
    case AgentLook::Mark::burst:
        return Kind::burst;
    case AgentLook::Mark::letterTile:
        break;
    }
    return Kind::tile;
}

QString AgentSpriteView::tileLetter(const QString& source)
{
    const QString name = agentName(source);
    if (name.isEmpty())
        return {};
    // A whole character, so a name that starts outside the basic plane keeps its first letter.
    const auto firstCharacter = [](const QString& text, qsizetype from) {
        // Takes two code units when the unit at `from` is a high surrogate followed by another
        // unit, otherwise one.
        return text.mid(from, text.at(from).isHighSurrogate() && text.size() > from + 1 ? 2 : 1);
    };
    const QString first = firstCharacter(name, 0);
    // Two known agents drawn as tiles whose names start alike (Droid and DeepSeek, Grok and GLM)
    // would read as the same agent: each then shows its first two characters.
    bool shared = false;
    for (const AgentLook& look : AgentLooks::all()) {
        const QString other = agentName(QString::fromLatin1(look.source));
        // Skips the agent's own row and any row not drawn as a letter tile. The letters are
        // compared without case, so "d" and "D" count as shared.
        if (look.mark == AgentLook::Mark::letterTile && QLatin1String(look.source) != source && !other.isEmpty()
            && firstCharacter(other, 0).compare(first, Qt::CaseInsensitive) == 0)
            shared = true;
    }
    // A name of a single character keeps that one character even when it is shared.
    if (!shared || name.size() <= first.size())
        return first;
    return first + firstCharacter(name, first.size());
}

QString AgentSpriteView::kindName(Kind kind)
{
    switch (kind) {
    case Kind::picture:
        return QStringLiteral("picture");
    case Kind::codexMark:
        return QStringLiteral("codex mark");
    case Kind::brandMark:
        return QStringLiteral("brand mark");
    case Kind::burst:
        return QStringLiteral("burst");
    case Kind::tile:
        return QStringLiteral("tile");
    }
    return {};
}

void AgentSpriteView::paint(QPainter& painter, const QPointF& topLeft) const
{
    const QRectF square(topLeft, QSizeF(size, size));
    // Saving the painter state keeps these render hints, and the font and pen set for a tile, from
    // reaching the caller.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    switch (kind(source)) {
    case Kind::picture: {
        // Relies on `kind` having just found a picture for this same source.
        const QImage picture = *AgentLogo::image(source);
        // Scaled to fit with its aspect ratio kept, then centred. A 32×16 picture in a 16 square
        // becomes 16×8, placed 4 down from the top.
        QSizeF fitted = QSizeF(picture.size()).scaled(square.size(), Qt::KeepAspectRatio);
        const QRectF target(square.center().x() - fitted.width() / 2,
                            square.center().y() - fitted.height() / 2,
                            fitted.width(),
                            fitted.height());
        painter.drawImage(target, picture);
        break;
    }
    case Kind::codexMark:
        // The Codex mark is always this fixed light grey, not the agent's colour.
        fillPath(painter, OpenAILogoShape{}.path(square), QColor(232, 232, 227));
        break;
    case Kind::brandMark:
        fillPath(painter, BrandMarkShape{*BrandPaths::find(source)}.path(square), CVColor::agent(source));
        break;
    case Kind::burst:
        ClaudeBurst::paint(painter, square, CVColor::agent(source));
        break;
    case Kind::tile:
        paintTile(painter, square, source);
        break;
    }
    painter.restore();
}

} // namespace corvelle
