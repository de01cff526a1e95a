#pragma once

#include <QColor>
#include <QPainter>
#include <QSizeF>
#include <QStringList>

#include <optional>

namespace corvelle
{

/// The application's mascot: a 12 × 12-cell ghost whose palette, eyes, skirt and sweat drop show
/// a mood. What it draws is a function of its fields, the reduce-motion setting and the sprite
/// time t (`SpriteClock`): the skirt swings every 0.4 s, a working ghost glances left and right
/// every 0.8 s and blinks briefly every 3.2 s, and the drop falls through four rows in 1.6 s.
struct PixelGhost
{
    enum class Mood
    {
        idle,
        working,
        waiting,
    };

    Mood mood = Mood::idle;
    /// Requested pixel size in points.
    double px = 2.0;
    /// Draws the sweat drop in a thirteenth column.
    bool sweat = false;

    /// Redraws come at most this often while it moves.
    static constexpr double kMinimumInterval = 0.2;
    static constexpr int kRows = 12;
    static constexpr int kColumns = 12;

    /// `px` rounded to half points, at least 1 pt.
    static double pixelSize(double px);
    /// The colour a sprite letter draws in for `mood`; none for a letter that draws nothing.
    static std::optional<QColor> letterColour(QChar letter, Mood mood);
    /// "idle", "working" or "waiting".
    static QString moodName(Mood mood);
    static std::optional<Mood> moodFromName(const QString& name);

    /// Whether anything moves; when not, redraws stop.
    bool animates(bool reduceMotion) const;
    /// 12 × p high; 12 × p wide, 13 × p with the drop.
    QSizeF size() const;
    /// The twelve rows of letters drawn at `t`, eyes already replaced.
    QStringList sprite(double t, bool reduceMotion) const;
    /// The row of the drop's top cell at `t`; none without a drop.
    std::optional<int> dropTop(double t, bool reduceMotion) const;
    /// Draws the ghost at `t` with its frame's top left corner at `topLeft`. Cell edges fall on
    /// whole device pixels where the painter allows, so no seam shows between cells at any scale.
    void paint(QPainter& painter, const QPointF& topLeft, double t, bool reduceMotion) const;
};

} // namespace corvelle
