#pragma once

#include "app/kit/KitCanvas.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cmath>
#include <vector>

namespace corvelle::testing
{

/// Finding where a text is drawn in a picture of the screen: the text is drawn by the test in the
/// same font (the same Qt and fonts draw the application), and the picture is searched for the
/// place most alike by normalised cross-correlation, which does not care how bright or how
/// contrasted the text is drawn (a dimmed control, a tinted button).
namespace GlyphSearch
{

/// `image` as grey levels, one per pixel, row after row; light text on a dark ground stays as it
/// is, dark text on a light ground is turned over (`darkText`), so that ink is always light.
struct Grey
{
    int width = 0;
    int height = 0;
    std::vector<double> level;

    double at(int x, int y) const
    {
        return level[std::size_t(y) * std::size_t(width) + std::size_t(x)];
    }
};

inline Grey grey(const QImage& image, bool darkText = false)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    Grey out{rgb.width(), rgb.height(), {}};
    out.level.reserve(std::size_t(rgb.width()) * std::size_t(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const int g = qGray(rgb.pixel(x, y));
            out.level.push_back(darkText ? 255 - g : g);
        }
    return out;
}

/// `text` drawn in `font`, light on black, starting `shift` pixels (0 to 1) right of a whole
/// pixel, cut to its ink (the rectangle of the pixels it touched); a null image when it drew
/// nothing.
inline QImage inkOf(const QString& text, const QFont& font, double shift = 0)
{
    const QFontMetricsF metrics(font);
    const int margin = 6;
    QImage canvas = KitCanvas::image(QSize(int(std::ceil(metrics.horizontalAdvance(text))) + 2 * margin,
                                           int(std::ceil(metrics.height())) + 2 * margin),
                                     1.0);
    canvas.fill(Qt::black);
    {
        QPainter painter(&canvas);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QPointF(margin + shift, margin + metrics.ascent()), text);
    }
    QRect ink;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (qGray(canvas.pixel(x, y)) > 24)
                ink |= QRect(x, y, 1, 1);
    return ink.isEmpty() ? QImage() : canvas.copy(ink);
}

/// The place in a picture most alike a drawn text.
struct Found
{
    /// The normalised cross-correlation there: 1 for the same picture up to brightness and
    /// contrast, about 0 for what has nothing to do with it; -1 when nothing was searched.
    double score = -1;
    /// The top left of the place, in the searched picture.
    QPoint at;
};

/// Where `glyphs` (ink light on dark, as `inkOf` draws it) is most alike in `picture` (ink light,
/// as `grey` gives it), over every place it fits whole.
inline Found find(const Grey& picture, const QImage& glyphs)
{
    const Grey pattern = grey(glyphs);
    Found best;
    if (pattern.width == 0 || pattern.width > picture.width || pattern.height > picture.height)
        return best;
    const double count = double(pattern.width) * pattern.height;
    double mean = 0;
    for (const double v : pattern.level)
        mean += v;
    mean /= count;
    std::vector<double> centred;
    double spread = 0;
    for (const double v : pattern.level) {
        centred.push_back(v - mean);
        spread += (v - mean) * (v - mean);
    }
    if (spread <= 0)
        return best;
    for (int top = 0; top + pattern.height <= picture.height; ++top)
        for (int left = 0; left + pattern.width <= picture.width; ++left) {
            double sum = 0;
            double squares = 0;
            double cross = 0;
            for (int y = 0; y < pattern.height; ++y)
                for (int x = 0; x < pattern.width; ++x) {
                    const double v = picture.at(left + x, top + y);
                    sum += v;
                    squares += v * v;
                    cross += v * centred[std::size_t(y) * std::size_t(pattern.width) + std::size_t(x)];
                }
            // The centred pattern sums to nothing, so `cross` is already the covariance.
            const double variance = squares - sum * sum / count;
            if (variance <= 1e-9)
                continue;
            const double score = cross / std::sqrt(variance * spread);
            if (score > best.score)
                best = {score, QPoint(left, top)};
        }
    return best;
}

/// Where `text` drawn in `font` is most alike in `picture`: a text laid out at a fraction of a
/// pixel is drawn with other shades, so it is searched drawn at each quarter of one.
inline Found findText(const Grey& picture, const QString& text, const QFont& font)
{
    Found best;
    for (const double shift : {0.0, 0.25, 0.5, 0.75}) {
        const QImage glyphs = inkOf(text, font, shift);
        if (glyphs.isNull())
            continue;
        if (const Found found = find(picture, glyphs); found.score > best.score)
            best = found;
    }
    return best;
}

} // namespace GlyphSearch
} // namespace corvelle::testing
