#pragma once

#include <QPainterPath>
#include <QRectF>

namespace corvelle
{

/// The mark shown for Codex: a six-lobed rosette with a hexagonal hole at its centre and six
/// slits, one in each lobe. Built in the unit square and placed like `BrandMarkShape`; the path
/// is made anew at every call.
struct OpenAILogoShape
{
    QPainterPath path(const QRectF& rect) const;
};

} // namespace corvelle
