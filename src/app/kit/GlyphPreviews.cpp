/*
 * Builds preview tiles for the pixel sprites, logos and glyphs and registers them with a
 * PreviewRegistry. Each view function reads its parameters from a JSON fixture, falling back to
 * defaults, and computes a fixed canvas size. It then returns a PaintedPreview whose paint
 * callback captures those values by copy and draws on the current interface style's surface.
 * registerGlyphPreviews names each view with addView and then adds named states, each a fixture
 * for the view with that name. Time defaults to a fixed instant, so repeated runs give identical
 * pictures.
 */
#include "app/kit/GlyphPreviews.h"

#include "app/kit/AgentLooks.h"
#include "app/kit/AgentName.h"
#include "app/kit/AgentSpriteView.h"
#include "app/kit/CVColor.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/FontSpec.h"
#include "app/kit/LinkChip.h"
#include "app/kit/PaintedPreview.h"
#include "app/kit/PixelGhost.h"
#include "app/kit/PixelGlyph.h"
#include "app/kit/PixelRingSpinner.h"
#include "app/kit/PreviewRegistry.h"
#include "app/kit/StatusGlyph.h"
#include "app/kit/StatusIcon.h"

#include <QFontMetricsF>
#include <QJsonArray>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvelle
{
namespace
{

// The space left around most drawings, and the top-left origin most of them start from.
constexpr double kMargin = 16.0;
// Previews show one fixed instant so the pictures do not change between runs.
constexpr double kDefaultTime = 1.0;

// Every agent id with a look (Claude first), then one no table knows.
const QStringList& previewSources()
{
    // Built once on first use: the ids in AgentLooks order, then "zephyr". Every call returns the
    // same list.
    static const QStringList sources = [] {
        QStringList ids;
        for (const auto& look : AgentLooks::all())
            ids.push_back(QString::fromLatin1(look.source));
        ids.push_back(QStringLiteral("zephyr"));
        return ids;
    }();
    return sources;
}

// The device pixel ratio handed to the spinner and glyph painters; it is 1 when the painter has no
// device.
double scaleOf(QPainter& painter)
{
    return painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
}

// Draws one centred, top-aligned line in the style's text colour, with its alpha scaled by
// opacity; the defaults are size 10 at 60%.
void caption(QPainter& painter, const QRectF& box, const QString& text, double size = 10.0, double opacity = 0.6)
{
    const auto style = CVInterfaceStyle::current();
    painter.setFont(FontSpec{size, QFont::Normal}.toQFont());
    painter.setPen(CVColor::scaledAlpha(style.text(), opacity));
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, text);
}

// A missing or unknown mood falls back to idle, px to 6 and sweat to false, so an empty fixture
// gives a 6-px idle ghost.
PixelGhost ghostFrom(const QJsonObject& fixture)
{
    PixelGhost ghost;
    ghost.mood =
        PixelGhost::moodFromName(fixture.value(QStringLiteral("mood")).toString()).value_or(PixelGhost::Mood::idle);
    ghost.px = fixture.value(QStringLiteral("px")).toDouble(6);
    ghost.sweat = fixture.value(QStringLiteral("sweat")).toBool(false);
    return ghost;
}

std::unique_ptr<QWidget> ghostPreview(const QJsonObject& fixture)
{
    const PixelGhost ghost = ghostFrom(fixture);
    const double t = fixture.value(QStringLiteral("t")).toDouble(kDefaultTime);
    const bool reduceMotion = fixture.value(QStringLiteral("reduceMotion")).toBool(false);
    const QSizeF sprite = ghost.size();
    // The sprite's size plus kMargin on each side, rounded up: a 40.5 × 30 sprite gives 73 × 62.
    const QSize size(static_cast<int>(std::ceil(sprite.width() + 2 * kMargin)),
                     static_cast<int>(std::ceil(sprite.height() + 2 * kMargin)));
    // The callback captures the ghost, instant and flag by value, so the tile can repaint after
    // the fixture is gone.
    return std::make_unique<PaintedPreview>(size, [=](QPainter& painter, const QSize& canvas) {
        painter.fillRect(QRect(QPoint(), canvas), CVInterfaceStyle::current().surface());
        ghost.paint(painter, QPointF(kMargin, kMargin), t, reduceMotion);
    });
}

std::unique_ptr<QWidget> spinnerPreview(const QJsonObject& fixture)
{
    const double t = fixture.value(QStringLiteral("t")).toDouble(kDefaultTime);
    const bool active = fixture.value(QStringLiteral("active")).toBool(true);
    const double px = fixture.value(QStringLiteral("px")).toDouble(8);
    // The enlarged ring is taken as 7 cells across. With the default px of 8, big is 56, the width
    // is max(56 + 48 + 20, 200) = 200 and the height is 56 + 32 + 24 = 112.
    const double big = 7 * px;
    const QSize size(static_cast<int>(std::max(big + 3 * kMargin + 20, 200.0)),
                     static_cast<int>(big + 2 * kMargin + 24));
    return std::make_unique<PaintedPreview>(size, [=](QPainter& painter, const QSize& canvas) {
        const auto style = CVInterfaceStyle::current();
        painter.fillRect(QRect(QPoint(), canvas), style.surface());
        // Enlarged to see each cell, and beside it at the size a status line shows.
        const double scale = scaleOf(painter);
        PixelRingSpinner{style.accent(), px, active}.paint(painter, QPointF(kMargin, kMargin), t, false, scale);
        // The real-size spinner goes right of the enlarged one and is centred on its height.
        const PixelRingSpinner actual{style.accent(), StatusGlyph::kSpinnerPx, active};
        actual.paint(
            painter, QPointF(2 * kMargin + big, kMargin + (big - actual.size(scale).height()) / 2), t, false, scale);
        // The caption's cell number comes from an enlarged spinner's phase at the same instant t.
        const int head = PixelRingSpinner{style.accent(), px, active}.phase(t, false);
        caption(painter,
                QRectF(0, kMargin + big + 4, canvas.width(), 16),
                active ? QStringLiteral("head on cell %1").arg(head) : QStringLiteral("inactive"),
                10,
                0.8);
    });
}

// One agent's logo at the three sizes rows, menus and headers use, with its id and drawing.
constexpr std::array<double, 3> kLogoSizes{16, 22, 48};

std::unique_ptr<QWidget> logoPreview(const QJsonObject& fixture)
{
    const QString source = fixture.value(QStringLiteral("source")).toString();
    const QSize size(220, 110);
    return std::make_unique<PaintedPreview>(size, [source](QPainter& painter, const QSize& canvas) {
        const auto style = CVInterfaceStyle::current();
        painter.fillRect(QRect(QPoint(), canvas), style.surface());
        double x = kMargin;
        // The three logos are spaced 16 apart and centred in a 48-high band. From x = 16 they
        // start at 16, 48 and 86, with tops at 32, 29 and 16.
        for (const double side : kLogoSizes) {
            AgentSpriteView{source, side}.paint(painter, QPointF(x, kMargin + (48 - side) / 2));
            x += side + 16;
        }
        // The caption shows the raw id, the display name from agentName and the sprite kind's
        // name.
        const QString kind = AgentSpriteView::kindName(AgentSpriteView::kind(source));
        caption(painter,
                QRectF(0, kMargin + 56, canvas.width(), 16),
                QStringLiteral("\"%1\" · %2 · %3").arg(source, agentName(source), kind),
                10,
                0.8);
    });
}

std::unique_ptr<QWidget> statusGlyphPreview(const QJsonObject& fixture)
{
    const double glyphSize = fixture.value(QStringLiteral("size")).toDouble(14);
    const auto& phases = SessionPhase::allCases();
    // Each cell is wider than the longest label by a clear gap, so neighbouring labels never run
    // into one another.
    const QFontMetricsF metrics(FontSpec{10.0, QFont::Normal}.toQFont());
    // The cell starts at 96 and grows to the widest label plus 20, rounded up; a label 83.2 wide
    // gives 104. Labels are measured in the same size-10 font that caption draws them with.
    double cell = 96;
    for (const SessionPhase phase : phases)
        cell = std::max(
            cell,
            std::ceil(metrics.horizontalAdvance(StatusGlyph::content(phase, CVInterfaceStyle::current()).label)) + 20);
    // One cell per phase plus the two margins; the height is fixed at 110.
    const QSize size(static_cast<int>(cell * phases.size() + 2 * kMargin), 110);
    // Phases are read again from allCases at paint time, so that list must match the one the cell
    // width was measured from.
    return std::make_unique<PaintedPreview>(size, [glyphSize, kCell = cell](QPainter& painter, const QSize& canvas) {
        const auto style = CVInterfaceStyle::current();
        painter.fillRect(QRect(QPoint(), canvas), style.surface());
        double x = kMargin;
        for (const SessionPhase phase : SessionPhase::allCases()) {
            const StatusGlyph glyph{phase, glyphSize};
            // Each glyph is drawn in a 28-high band at the top of its cell, at the fixed instant
            // 1.3.
            glyph.paint(painter, QRectF(x, kMargin, kCell, 28), kDefaultTime + 0.3, false, scaleOf(painter));
            const auto content = StatusGlyph::content(phase, style);
            caption(painter, QRectF(x, kMargin + 34, kCell, 16), content.label, 10, 0.8);
            // The raw value is converted with an explicit length, so it does not rely on a
            // terminating zero.
            caption(painter,
                    QRectF(x, kMargin + 48, kCell, 16),
                    QString::fromLatin1(phase.rawValue().data(), static_cast<qsizetype>(phase.rawValue().size())),
                    9,
                    0.45);
            x += kCell;
        }
    });
}

std::unique_ptr<QWidget> statusIconPreview(const QJsonObject& fixture)
{
    const double t = fixture.value(QStringLiteral("t")).toDouble(kDefaultTime);
    // The icon is rendered once, when the tile is created, and the callback reuses that image.
    const QImage icon = StatusIcon::image(t, false);
    // Each half holds the 72-px bitmap, a 12 gap, the 18-high copy and two margins: 72 + 12 + 18 +
    // 32 = 134. The tile is therefore 268 × 128.
    constexpr double kHalf = 72 + 12 + 18 + 2 * kMargin;
    constexpr double kCaption = 24;
    const QSize size(static_cast<int>(2 * kHalf), static_cast<int>(72 + 2 * kMargin + kCaption));
    return std::make_unique<PaintedPreview>(size, [icon](QPainter& painter, const QSize& canvas) {
        // The icon on a dark and a light bar: it keeps its own colours on both.
        const double barHeight = 72 + 2 * kMargin;
        painter.fillRect(QRectF(0, 0, canvas.width(), canvas.height()), QColor(30, 30, 32));
        // Only the right half of the bar is light; the caption strip below stays dark.
        painter.fillRect(QRectF(kHalf, 0, kHalf, barHeight), QColor(236, 236, 236));
        // Pixel for pixel: the 72 × 72 bitmap, then as the bar shows it (18 points).
        QImage plain = icon;
        // At ratio 1, each image pixel covers one logical pixel, so the bitmap appears at 72 × 72
        // whatever ratio it carries.
        plain.setDevicePixelRatio(1);
        for (int side = 0; side < 2; ++side) {
            const double left = side * kHalf + kMargin;
            painter.drawImage(QPointF(left, kMargin), plain);
            // The small copy sits 27 below the margin, so its middle (27 + 9 = 36) lines up with
            // the big one's (72 / 2).
            painter.drawImage(QRectF(left + 72 + 12, kMargin + 27, 18, 18), icon);
        }
        caption(painter,
                QRectF(0, barHeight + 4, canvas.width(), 16),
                QStringLiteral("%1 × %2 px, and at 18 pt").arg(icon.width()).arg(icon.height()),
                10,
                0.9);
    });
}

// A globe of pixel cells, as the link chips animate; shows a grid drawn beside text.
std::unique_ptr<QWidget> pixelGlyphPreview(const QJsonObject& fixture)
{
    QStringList grid;
    // A missing grid gives an empty list, and a non-string row becomes an empty string.
    for (const auto& row : fixture.value(QStringLiteral("grid")).toArray())
        grid << row.toString();
    const double px = fixture.value(QStringLiteral("px")).toDouble(4);
    const QSize size(160, 100);
    return std::make_unique<PaintedPreview>(size, [grid, px](QPainter& painter, const QSize& canvas) {
        const auto style = CVInterfaceStyle::current();
        painter.fillRect(QRect(QPoint(), canvas), style.surface());
        const PixelGlyph glyph{grid, style.accent(), px};
        // The bottom 20 pixels are left out of the glyph's area for the caption.
        glyph.paint(painter, QRectF(0, 0, canvas.width(), canvas.height() - 20));
        const QSizeF frame = glyph.size();
        caption(painter,
                QRectF(0, canvas.height() - 22, canvas.width(), 16),
                QStringLiteral("%1 × %2 pt").arg(frame.width()).arg(frame.height()),
                10,
                0.8);
    });
}

// Every agent's logo at 16, 22 and 48 points, and the ghost in each mood with and without the
// drop: the sheet to judge the marks side by side.
std::unique_ptr<QWidget> contactSheet(const QJsonObject&)
{
    const auto& sources = previewSources();
    constexpr int kColumns = 6;
    constexpr double kCellWidth = 128;
    constexpr double kCellHeight = 96;
    // Rows are rounded up: 7 sources in 6 columns give (7 + 5) / 6 = 2 rows.
    const int rows = (static_cast<int>(sources.size()) + kColumns - 1) / kColumns;
    const double logosHeight = rows * kCellHeight;
    constexpr double kGhostRow = 130;
    const QSize size(static_cast<int>(kColumns * kCellWidth + 2 * kMargin),
                     static_cast<int>(kMargin + 28 + logosHeight + 28 + kGhostRow + kMargin));
    return std::make_unique<PaintedPreview>(size, [=](QPainter& painter, const QSize& canvas) {
        const auto style = CVInterfaceStyle::current();
        painter.fillRect(QRect(QPoint(), canvas), style.surface());
        painter.setFont(FontSpec{13, QFont::DemiBold}.toQFont());
        painter.setPen(style.text());
        painter.drawText(QRectF(kMargin, kMargin, canvas.width(), 20),
                         Qt::AlignLeft | Qt::AlignTop,
                         QStringLiteral("Agent logos at 16, 22 and 48 pt"));
        const double top = kMargin + 28;
        for (int i = 0; i < sources.size(); ++i) {
            const double x = kMargin + (i % kColumns) * kCellWidth;
            const double y = top + (i / kColumns) * kCellHeight;
            // The logos plus two 8-pixel gaps are 102 wide, so they start (128 − 102) / 2 = 13
            // into the cell.
            double left = x + (kCellWidth - (16 + 22 + 48 + 2 * 8)) / 2;
            for (const double side : kLogoSizes) {
                AgentSpriteView{sources[i], side}.paint(painter, QPointF(left, y + (48 - side) / 2));
                left += side + 8;
            }
            caption(painter, QRectF(x, y + 56, kCellWidth, 14), sources[i], 10, 0.8);
            caption(painter,
                    QRectF(x, y + 70, kCellWidth, 14),
                    AgentSpriteView::kindName(AgentSpriteView::kind(sources[i])),
                    9,
                    0.45);
        }
        // The ghost heading starts 8 below the logo grid.
        const double ghostTop = top + logosHeight + 8;
        painter.setFont(FontSpec{13, QFont::DemiBold}.toQFont());
        painter.setPen(style.text());
        painter.drawText(QRectF(kMargin, ghostTop, canvas.width(), 20),
                         Qt::AlignLeft | Qt::AlignTop,
                         QStringLiteral("Ghost moods (4 pt pixels), without and with the sweat drop"));
        double x = kMargin;
        // Three moods, each without and with the drop, make six 128-wide columns, matching the
        // width of the logo grid.
        for (const auto mood : {PixelGhost::Mood::idle, PixelGhost::Mood::working, PixelGhost::Mood::waiting}) {
            for (const bool sweat : {false, true}) {
                const PixelGhost ghost{mood, 4, sweat};
                ghost.paint(
                    painter, QPointF(x + (kCellWidth - ghost.size().width()) / 2, ghostTop + 30), kDefaultTime, false);
                caption(painter,
                        QRectF(x, ghostTop + 30 + 56, kCellWidth, 14),
                        PixelGhost::moodName(mood) + (sweat ? QStringLiteral(" + drop") : QString()),
                        10,
                        0.8);
                x += kCellWidth;
            }
        }
    });
}

} // namespace

void registerGlyphPreviews(PreviewRegistry& registry)
{
    registry.addView(
        QStringLiteral("pixel-ghost"), QStringLiteral("the ghost in one mood at one instant"), ghostPreview);
    // Each row is one pixel-ghost state: its name, then the fixture's mood, instant, drop flag and
    // reduce-motion flag.
    const struct
    {
        const char* name;
        const char* mood;
        double t;
        bool sweat;
        bool reduceMotion;
    } ghosts[] = {
        {"idle", "idle", 1.0, false, false},
        {"working-look-left", "working", 0.5, false, false},
        {"working-look-right", "working", 1.0, false, false},
        {"working-blink", "working", 3.25, false, false},
        {"waiting", "waiting", 1.0, false, false},
        {"idle-sweat", "idle", 1.3, true, false},
        {"waiting-sweat", "waiting", 0.5, true, false},
        {"sweat-reduce-motion", "working", 0.5, true, true},
    };
    for (const auto& ghost : ghosts) {
        registry.addState(
            QStringLiteral("pixel-ghost"),
            QString::fromLatin1(ghost.name),
            QJsonObject{
                {"mood", ghost.mood}, {"t", ghost.t}, {"sweat", ghost.sweat}, {"reduceMotion", ghost.reduceMotion}});
    }

    registry.addView(QStringLiteral("ring-spinner"), QStringLiteral("the ring spinner at one instant"), spinnerPreview);
    // Eight states sample one second in eighths, each shifted by 0.01; frame 3, for example, has t
    // = 0.385.
    for (int frame = 0; frame < 8; ++frame) {
        registry.addState(QStringLiteral("ring-spinner"),
                          QStringLiteral("frame-%1").arg(frame),
                          QJsonObject{{"t", frame / 8.0 + 0.01}});
    }
    // This fixture sets no t, so the instant falls back to kDefaultTime.
    registry.addState(QStringLiteral("ring-spinner"), QStringLiteral("inactive"), QJsonObject{{"active", false}});

    registry.addView(QStringLiteral("agent-logo"), QStringLiteral("an agent's logo at 16, 22 and 48 pt"), logoPreview);
    // One state per preview source, named by its id, including the id no table knows.
    for (const QString& source : previewSources())
        registry.addState(QStringLiteral("agent-logo"), source, QJsonObject{{"source", source}});
    // Ids that may not name a file still get a tile.
    registry.addState(QStringLiteral("agent-logo"), QStringLiteral("unsafe-id"), QJsonObject{{"source", "../x"}});
    registry.addState(QStringLiteral("agent-logo"), QStringLiteral("empty-id"), QJsonObject{{"source", ""}});

    registry.addView(
        QStringLiteral("status-glyph"), QStringLiteral("the glyph of every session phase"), statusGlyphPreview);
    // The fixture carries only a settings object. statusGlyphPreview reads no key from it, so the
    // glyph size stays at the default of 14.
    for (const auto& style : CVInterfaceStyle::allCases()) {
        registry.addState(QStringLiteral("status-glyph"),
                          style.rawValue(),
                          QJsonObject{{"settings", QJsonObject{{"interfaceStyle", style.rawValue()}}}});
    }

    registry.addView(
        QStringLiteral("status-icon"), QStringLiteral("the status item's 72 × 72 icon"), statusIconPreview);
    registry.addState(QStringLiteral("status-icon"), QStringLiteral("working"), QJsonObject{{"t", kDefaultTime}});
    registry.addState(QStringLiteral("status-icon"), QStringLiteral("blink"), QJsonObject{{"t", 3.25}});

    registry.addView(QStringLiteral("pixel-glyph"), QStringLiteral("a character-grid glyph"), pixelGlyphPreview);
    // The link chip's globe, first frame.
    QJsonArray globe;
    // Rows of the globe's first frame, drawn at px 6 instead of the default 4.
    for (const char* row : LinkChip::globeRows(0))
        globe.append(QString::fromLatin1(row));
    registry.addState(
        QStringLiteral("pixel-glyph"), QStringLiteral("link-globe"), QJsonObject{{"grid", globe}, {"px", 6}});

    registry.addView(
        QStringLiteral("glyph-sheet"), QStringLiteral("agent logos and ghost moods together"), contactSheet);
    // The contact sheet ignores its fixture, so the state's fixture is empty.
    registry.addState(QStringLiteral("glyph-sheet"), QStringLiteral("all"), {});
}

} // namespace corvelle
