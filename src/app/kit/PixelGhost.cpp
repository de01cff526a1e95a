/*
 * Builds and paints a 12 × 12-cell sprite from rows of letters. `sprite()` copies the body rows
 * and picks one of two skirt rows by frame parity. It then replaces each 'E' and 'e' placeholder
 * with a letter chosen by mood, blink and glance. `letterColour` turns each letter into a colour,
 * and `paint` fills one rectangle per coloured cell, with edges placed by `CellEdges`. All timing
 * comes from t, cut into 0.4 s frames by `frameAt`. Letters with no colour, such as '.', leave
 * their cell empty.
 */
#include "app/kit/PixelGhost.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

namespace corvelle
{
namespace
{

// Ten body rows of twelve letters. With the two skirt rows below they make kRows. 'E' and 'e' are
// placeholders that sprite() replaces before any colour is looked up.
constexpr std::array<const char*, 10> kBody{
    "...oooooo...",
    "..oblbbbbbo.",
    ".oblbbbbbbbo",
    ".obbbbbbbbbo",
    ".obbEEbbEEbo",
    ".obbeebbeebo",
    ".obpbbbbbpbo",
    ".obbbbbbbbdo",
    ".obbbbbbbddo",
    ".obbbbbbbddo",
};
// Two skirt variants. A moving ghost alternates between them every frame; a still ghost always
// uses A.
constexpr std::array<const char*, 2> kSkirtA{".obbobbobbo.", "..oo.oo.oo.."};
constexpr std::array<const char*, 2> kSkirtB{".obobbobbob.", "..o.oo.oo.o."};

// One frame. The skirt changes every frame, the glance every two frames, and the drop moves one
// row per frame.
constexpr double kFrameSeconds = 0.4;
constexpr double kBlinkPeriod = 3.2;
// A blink covers the first 0.15 s of each 3.2 s period.
constexpr double kBlinkLength = 0.15;
// Alpha of the white glint drawn over the drop's top cell.
constexpr double kGlint = 0.85;

QColor rgb(double red, double green, double blue)
{
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue));
}

using Palette = std::map<QChar, QColor>;

// Built once on first use and returned by reference. The amber palette maps the same five letters.
const Palette& blue()
{
    static const Palette palette{
        {u'b', rgb(0.48, 0.65, 1.0)},
        {u'l', rgb(0.73, 0.82, 1.0)},
        {u'd', rgb(0.31, 0.47, 0.85)},
        {u'o', rgb(0.16, 0.25, 0.48)},
        {u'p', rgb(1.0, 0.62, 0.75)},
    };
    return palette;
}

const Palette& amber()
{
    static const Palette palette{
        {u'b', rgb(1.0, 0.75, 0.24)},
        {u'l', rgb(1.0, 0.88, 0.54)},
        {u'd', rgb(0.85, 0.6, 0.06)},
        {u'o', rgb(0.42, 0.29, 0.02)},
        {u'p', rgb(1.0, 0.62, 0.75)},
    };
    return palette;
}

const QColor& dropColour()
{
    static const QColor colour = rgb(0.62, 0.86, 1.0);
    return colour;
}

// Index of the 0.4 s frame that holds t, floored so that negative times count down: t = 0.9 gives
// 2 and t = −0.1 gives −1. A non-finite t gives frame 0.
long long frameAt(double t)
{
    return std::isfinite(t) ? static_cast<long long>(std::floor(t / kFrameSeconds)) : 0;
}

// A remainder in [0, modulus) even for a negative value: −3 mod 4 gives ((−3 % 4) + 4) % 4 = 1,
// where % alone gives −3. The modulus must be positive.
long long positiveMod(long long value, long long modulus)
{
    return ((value % modulus) + modulus) % modulus;
}

// The four eye letters (upper first, upper second, lower first, lower second).
using EyeLetters = std::array<QChar, 4>;

// Where the painter puts cell edges. When the painter only scales and moves and a cell spans at
// least one device pixel, each edge is moved to the nearest device pixel, so that neighbouring
// cells meet on one pixel boundary and no pixel is shared by two partly covering cells (a seam
// of blended background between them). Otherwise the edges stay where they are.
class CellEdges
{
public:
    // Snapping needs a transform that only scales and translates, and a cell at least one device
    // pixel wide and high. For example, p = 1.5 at scale 0.5 is 0.75 px, so edges stay unsnapped.
    CellEdges(const QTransform& device, const QPointF& topLeft, double p)
        : m_device(device)
        , m_topLeft(topLeft)
        , m_p(p)
        , m_snaps(device.type() <= QTransform::TxScale && std::abs(device.m11() * p) >= 1
                  && std::abs(device.m22() * p) >= 1)
    {
    }

    bool snaps() const
    {
        return m_snaps;
    }

    /// The rectangle from cell (column, row) to cell (column + columns, row + rows).
    QRectF cells(int column, int row, int columns, int rows) const
    {
        return QRectF(QPointF(x(column), y(row)), QPointF(x(column + columns), y(row + rows))).normalized();
    }

private:
    double x(int column) const
    {
        return snapped(m_topLeft.x() + column * m_p, m_device.m11(), m_device.dx());
    }
    double y(int row) const
    {
        return snapped(m_topLeft.y() + row * m_p, m_device.m22(), m_device.dy());
    }
    double snapped(double logical, double scale, double offset) const
    {
        if (!m_snaps)
            return logical;
        // Maps to device space, rounds, and maps back. At scale 2 and offset 0, a logical 3.3
        // becomes 6.6, then 7, then 3.5. The edges are snapped rather than the sizes, so
        // neighbouring cells share an edge exactly, though cell widths may differ by a pixel.
        return (std::round(logical * scale + offset) - offset) / scale;
    }

    QTransform m_device;
    QPointF m_topLeft;
    double m_p;
    bool m_snaps;
};

} // namespace

double PixelGhost::pixelSize(double px)
{
    if (!std::isfinite(px))
        return 1.0;
    // Rounded to half points with a floor of 1: 2.3 → 4.6 → 5 → 2.5, and 0.6 → 1.0. A non-finite
    // value gives 1.
    return std::max(std::round(px * 2.0) / 2.0, 1.0);
}

std::optional<QColor> PixelGhost::letterColour(QChar letter, Mood mood)
{
    // 'w' and 'k' have the same colour in every mood. Other letters come from amber when waiting
    // and from blue when idle or working.
    if (letter == u'w')
        return QColor(Qt::white);
    if (letter == u'k')
        return rgb(0.06, 0.09, 0.19);
    const Palette& palette = mood == Mood::waiting ? amber() : blue();
    const auto it = palette.find(letter);
    if (it == palette.end())
        return std::nullopt;
    return it->second;
}

QString PixelGhost::moodName(Mood mood)
{
    switch (mood) {
    case Mood::idle:
        return QStringLiteral("idle");
    case Mood::working:
        return QStringLiteral("working");
    case Mood::waiting:
        return QStringLiteral("waiting");
    }
    // Reached only for a value outside the three named moods; it falls back to idle's name.
    return QStringLiteral("idle");
}

std::optional<PixelGhost::Mood> PixelGhost::moodFromName(const QString& name)
{
    // Tries each mood's name. The match is exact and case-sensitive, and an unknown name gives
    // none.
    for (const Mood mood : {Mood::idle, Mood::working, Mood::waiting}) {
        if (moodName(mood) == name)
            return mood;
    }
    return std::nullopt;
}

bool PixelGhost::animates(bool reduceMotion) const
{
    // An idle ghost without sweat never moves, and reduce motion stills every ghost.
    return (mood != Mood::idle || sweat) && !reduceMotion;
}

QSizeF PixelGhost::size() const
{
    const double p = pixelSize(px);
    // The drop adds a column: px 2 with sweat gives 26 × 24.
    return {p * (sweat ? kColumns + 1 : kColumns), p * kRows};
}

QStringList PixelGhost::sprite(double t, bool reduceMotion) const
{
    const bool moving = animates(reduceMotion);
    const long long frame = frameAt(t);
    // Alternates every two frames: frames 0 and 1 give 0, frames 2 and 3 give 1. Division
    // truncates toward zero, so an odd negative frame subtracts 1 to floor instead: frame −1 gives
    // −1 → 1, the same as frame −2.
    const long long look = positiveMod(frame / 2 - (frame < 0 && frame % 2 != 0 ? 1 : 0), 2);
    // t modulo 3.2, floor-based so it stays in [0, 3.2) for negative t. A non-finite t gives 1.0,
    // which lies outside the blink window.
    const double blinkPhase = std::isfinite(t) ? t - std::floor(t / kBlinkPeriod) * kBlinkPeriod : 1.0;
    const bool blink = moving && mood == Mood::working && blinkPhase < kBlinkLength;
    const bool skirtB = moving && positiveMod(frame, 2) == 1;

    EyeLetters eyes;
    // A blink uses the same letters as idle. A working ghost moves its single lower 'k' between
    // the two lower cells as look changes. A waiting ghost uses one upper 'k' and three lower
    // ones.
    if (mood == Mood::idle || blink)
        eyes = {u'b', u'b', u'o', u'o'};
    else if (mood == Mood::working)
        eyes = look == 0 ? EyeLetters{u'w', u'w', u'k', u'w'} : EyeLetters{u'w', u'w', u'w', u'k'};
    else
        eyes = {u'w', u'k', u'k', u'k'};

    QStringList rows;
    for (const char* row : kBody)
        rows << QString::fromLatin1(row);
    for (const char* row : skirtB ? kSkirtB : kSkirtA)
        rows << QString::fromLatin1(row);

    for (QString& row : rows) {
        // Pairs are found in the unmodified copy. Once a first cell has been replaced, its letter
        // no longer matches, so the second cell of the pair would be missed.
        const QString original = row;
        for (qsizetype column = 0; column < original.size(); ++column) {
            const QChar letter = original[column];
            if (letter != u'E' && letter != u'e')
                continue;
            // The second of a pair is the cell whose left neighbour held the same letter before
            // anything was replaced.
            const bool second = column > 0 && original[column - 1] == letter;
            // 'E' takes eyes[0] or eyes[1] and 'e' takes eyes[2] or eyes[3]; for example, the
            // second 'e' of a pair takes eyes[3].
            const int index = (letter == u'E' ? 0 : 2) + (second ? 1 : 0);
            row[column] = eyes[index];
        }
    }
    return rows;
}

std::optional<int> PixelGhost::dropTop(double t, bool reduceMotion) const
{
    if (!sweat)
        return std::nullopt;
    // Under reduce motion a sweating ghost still shows its drop, held at row 3.
    if (reduceMotion)
        return 3;
    // The drop's top cycles through rows 2, 3, 4 and 5, one per frame, taking 1.6 s per cycle. The
    // drop is two cells tall, so its bottom reaches row 6.
    return static_cast<int>(positiveMod(frameAt(t), 4)) + 2;
}

void PixelGhost::paint(QPainter& painter, const QPointF& topLeft, double t, bool reduceMotion) const
{
    // The painter's device transform is read here, so the caller's transform must already be set
    // when paint is called.
    const CellEdges edges(painter.deviceTransform(), topLeft, pixelSize(px));
    const QStringList rows = sprite(t, reduceMotion);
    painter.save();
    // Cells on whole device pixels fill them exactly without antialiasing.
    painter.setRenderHint(QPainter::Antialiasing, !edges.snaps());
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            if (const auto colour = letterColour(rows[row][column], mood))
                painter.fillRect(edges.cells(column, row, 1, 1), *colour);
        }
    }
    if (const auto top = dropTop(t, reduceMotion)) {
        // The drop fills column kColumns, two rows tall, and the glint then overdraws its top
        // cell.
        painter.fillRect(edges.cells(kColumns, *top, 1, 2), dropColour());
        QColor glint(Qt::white);
        glint.setAlphaF(kGlint);
        painter.fillRect(edges.cells(kColumns, *top, 1, 1), glint);
    }
    // Also undoes the antialiasing hint set above.
    painter.restore();
}

} // namespace corvelle
