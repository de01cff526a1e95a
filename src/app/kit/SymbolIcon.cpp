/*
 * Resolves system-symbol names to icon-font code points through one constant table searched
 * linearly, and draws them as text in the icon family, sized by boxSide. paint() tries the
 * hand-drawn grid first, then the table lookup, then the icon family. It logs each unknown name
 * once and a missing font once. names(), glyph() and materialName() expose the same table for
 * lists and contact sheets.
 */
#include "app/kit/SymbolIcon.h"

#include "app/kit/FontSpec.h"
#include "app/kit/KitFonts.h"
#include "core/base/Log.h"

#include <QPainter>
#include <QSet>

#include <array>
#include <mutex>

namespace corvelle::SymbolIcon
{
namespace
{

// One table row: the symbol name, the icon font's code point for it and the font's own glyph name.
struct Entry
{
    const char* name;
    char32_t codepoint;
    const char* material;
};

// Every system-symbol name the interface uses, with the nearest Material Icons glyph. The icon
// font has one weight, so a symbol's weight is not rendered.
constexpr std::array kTable{
    Entry{"arrow.counterclockwise", 0xf053, "restart_alt"},
    Entry{"arrow.turn.up.right", 0xebab, "turn_right"},
    Entry{"arrow.up.forward", 0xf1e1, "north_east"},
    Entry{"arrow.up.forward.square", 0xe89e, "open_in_new"},
    Entry{"arrow.up.right", 0xf1e1, "north_east"},
    Entry{"arrow.uturn.backward", 0xe166, "undo"},
    Entry{"arrow.uturn.backward.circle.fill", 0xe9d8, "replay_circle_filled"},
    Entry{"arrow.uturn.forward", 0xe15a, "redo"},
    Entry{"arrowshape.turn.up.left.fill", 0xe15e, "reply"},
    Entry{"backward.fill", 0xe020, "fast_rewind"},
    Entry{"bell.fill", 0xe7f4, "notifications"},
    Entry{"checkmark", 0xe5ca, "check"},
    Entry{"checkmark.circle", 0xe92d, "check_circle_outline"},
    Entry{"checkmark.circle.fill", 0xe86c, "check_circle"},
    Entry{"chevron.left", 0xe5cb, "chevron_left"},
    Entry{"chevron.up.chevron.down", 0xe5d7, "unfold_more"},
    Entry{"circle", 0xe836, "radio_button_unchecked"},
    Entry{"circle.dotted", 0xe917, "donut_large"},
    Entry{"circle.fill", 0xef4a, "circle"},
    Entry{"clock", 0xe8b5, "schedule"},
    Entry{"clock.arrow.circlepath", 0xe889, "history"},
    Entry{"command", 0xeae7, "keyboard_command_key"},
    Entry{"doc.badge.plus", 0xe89c, "note_add"},
    Entry{"doc.text", 0xe873, "description"},
    Entry{"ellipsis", 0xe5d3, "more_horiz"},
    Entry{"exclamationmark.triangle.fill", 0xe002, "warning"},
    Entry{"flask.fill", 0xea4b, "science"},
    Entry{"forward.fill", 0xe01f, "fast_forward"},
    Entry{"gauge.medium", 0xe9e4, "speed"},
    Entry{"gearshape.fill", 0xe8b8, "settings"},
    Entry{"hand.raised", 0xe764, "back_hand"},
    Entry{"hourglass", 0xe88b, "hourglass_empty"},
    Entry{"info.circle.fill", 0xe88e, "info"},
    Entry{"keyboard.fill", 0xe312, "keyboard"},
    Entry{"lock.fill", 0xe897, "lock"},
    Entry{"lock.shield.fill", 0xe32a, "security"},
    Entry{"macbook", 0xe320, "laptop_mac"},
    Entry{"magnifyingglass", 0xe8b6, "search"},
    Entry{"minus.circle", 0xe15d, "remove_circle_outline"},
    Entry{"moon.circle", 0xef5e, "nightlight_round"},
    Entry{"moon.zzz.fill", 0xef44, "bedtime"},
    Entry{"music.note", 0xe405, "music_note"},
    Entry{"music.note.house", 0xe03d, "queue_music"},
    Entry{"music.note.house.fill", 0xe030, "library_music"},
    Entry{"network", 0xeb2f, "lan"},
    Entry{"pause.circle.fill", 0xe035, "pause_circle_filled"},
    Entry{"pause.fill", 0xe034, "pause"},
    Entry{"play.fill", 0xe037, "play_arrow"},
    Entry{"plus.forwardslash.minus", 0xeb7d, "difference"},
    Entry{"puzzlepiece.extension.fill", 0xe87b, "extension"},
    Entry{"questionmark.circle", 0xe8fd, "help_outline"},
    Entry{"speaker.slash.fill", 0xe04f, "volume_off"},
    Entry{"speaker.wave.2.fill", 0xe050, "volume_up"},
    Entry{"square.grid.2x2.fill", 0xe9b0, "grid_view"},
    Entry{"square.stack.3d.up.fill", 0xe53b, "layers"},
    Entry{"terminal", 0xeb8e, "terminal"},
    Entry{"tray", 0xe156, "inbox"},
    Entry{"tray.and.arrow.down.fill", 0xe168, "move_to_inbox"},
    Entry{"tray.full", 0xe97f, "all_inbox"},
    Entry{"xmark", 0xe5cd, "close"},
    Entry{"xmark.circle", 0xe888, "highlight_off"},
    Entry{"xmark.circle.fill", 0xe5c9, "cancel"},
};

// Material glyphs fill about 20/24 of their em square; this em makes a circle symbol about as
// wide as the text size it stands beside, as system symbols are.
constexpr double kEmPerSize = 1.2;

// Linear scan with exact, case-sensitive comparison. The first matching row wins, and the returned
// pointer stays valid because the table has static storage.
const Entry* find(const QString& name)
{
    for (const auto& entry : kTable) {
        if (name == QLatin1String(entry.name))
            return &entry;
    }
    return nullptr;
}

// Says once per name (or once for the missing font) what did not draw, so a missing icon is
// noticed without flooding the log at every repaint.
void logOnce(const QString& key, const std::string& message)
{
    // Both statics live for the whole run, so a key once logged is never logged again. The mutex
    // guards the set against concurrent callers.
    static std::mutex mutex;
    static QSet<QString> logged;
    {
        std::lock_guard lock(mutex);
        if (logged.contains(key))
            return;
        logged.insert(key);
    }
    // Logging happens outside the lock after the key is recorded, so a concurrent caller with the
    // same key returns without logging and the log call holds no lock.
    logLine(message);
}

} // namespace

const QStringList& names()
{
    // Built once on the first call, in table order; later calls return the same list.
    static const QStringList all = [] {
        QStringList list;
        for (const auto& entry : kTable)
            list << QString::fromLatin1(entry.name);
        return list;
    }();
    return all;
}

std::optional<char32_t> glyph(const QString& name)
{
    const Entry* entry = find(name);
    // A name not in the table gives nullopt rather than any code point.
    return entry ? std::optional(entry->codepoint) : std::nullopt;
}

QString materialName(const QString& name)
{
    const Entry* entry = find(name);
    // A name not in the table gives a null QString.
    return entry ? QString::fromLatin1(entry->material) : QString();
}

double boxSide(double size)
{
    // For example, a symbol beside 12-point text occupies a 14.4-pixel square.
    return size * kEmPerSize;
}

namespace
{

// The icon font has no filled two-by-two grid (its "grid_view" is four outlines): four filled
// squares drawn in the square the glyph would fill.
bool paintDrawn(QPainter& painter, const QRectF& rect, const QString& name, double size, const QColor& colour)
{
    // Only this one name is drawn by hand; every other name returns false so paint falls back to
    // the font.
    if (name != QLatin1String("square.grid.2x2.fill"))
        return false;
    // The grid takes 18/24 of the box. At size 12 the box is 14.4, so side is 10.8, gap is 1.728
    // and each cell is (10.8 − 1.728) / 2 = 4.536.
    const double side = boxSide(size) * 18.0 / 24.0;
    const double gap = side * 0.16;
    const double cell = (side - gap) / 2;
    const QPointF origin(rect.center().x() - side / 2, rect.center().y() - side / 2);
    // save and restore leave the caller's pen, brush and render hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column)
            painter.drawRoundedRect(
                QRectF(origin + QPointF(column * (cell + gap), row * (cell + gap)), QSizeF(cell, cell)),
                cell * 0.22,
                cell * 0.22);
    painter.restore();
    return true;
}

} // namespace

void paint(QPainter& painter, const QRectF& rect, const QString& name, double size, const QColor& colour)
{
    // This check runs before the table lookup and the font check, so the grid draws even without
    // the icon font.
    if (paintDrawn(painter, rect, name, size, colour))
        return;
    const Entry* entry = find(name);
    if (!entry) {
        // The key is the name itself, so each distinct unknown name is logged once.
        logOnce(name, "unknown symbol \"" + name.toStdString() + "\"; drawing nothing");
        return;
    }
    const QString family = KitFonts::iconFamily();
    if (family.isEmpty()) {
        // A single shared key, so a missing font is logged once however many symbols fail to draw.
        logOnce(QStringLiteral("\n(icon font)"), "the Material Icons font is not available; symbols draw nothing");
        return;
    }
    // The box side is passed as the font size, so the glyph's em matches the square it is centred
    // in.
    QFont font = FontSpec{boxSide(size), QFont::Normal, FontDesign::standard}.toQFont();
    font.setFamilies({family});
    // NoFontMerging stops Qt from drawing a character from another font when the icon font lacks
    // the code point.
    font.setStyleStrategy(QFont::NoFontMerging);
    const char32_t codepoint = entry->codepoint;
    painter.save();
    painter.setFont(font);
    painter.setPen(colour);
    // fromUcs4 with length 1 turns the one code point into a QString, using two UTF-16 units when
    // it lies above the Basic Multilingual Plane.
    painter.drawText(rect, Qt::AlignCenter, QString::fromUcs4(&codepoint, 1));
    painter.restore();
}

} // namespace corvelle::SymbolIcon
