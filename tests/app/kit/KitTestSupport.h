#pragma once

#include "platform/AppLayout.h"

#include <QColor>
#include <QImage>

#include <filesystem>

namespace corvelle::testing
{

/// Points the application layout at the bundle built beside the tests, so the kit loads its
/// fonts from there as the application does.
inline void useBuiltBundle()
{
    AppLayout::setExecutableOverride(std::filesystem::path(CORVELLE_MACOS_DIR) / "Corvelle");
}

/// How many pixels of `image` are not fully transparent.
inline int inkedPixels(const QImage& image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(argb.pixel(x, y)) != 0)
                ++count;
        }
    }
    return count;
}

} // namespace corvelle::testing
