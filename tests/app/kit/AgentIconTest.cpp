/*
 * Checks that an AgentIcon carries the agent's display name and that its square size is the
 * sprite's point size rounded to whole pixels. It also checks that the sprite keeps the given
 * source and size, and that rendering draws visible pixels.
 */
#include "app/kit/AgentIcon.h"

#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

int visiblePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    return count;
}

} // namespace

TEST(AgentIcon, IsTheSpriteAtItsSizeNamedByTheAgentsName)
{
    TempHome home;
    struct Case
    {
        QString source;
        double size;
        QString name;
        int side;
    };
    const Case cases[] = {
        {"claude", 20, "Claude", 20},
        {"opencode", 16, "opencode", 16},
        {"zephyr", 22.5, "Zephyr", 23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        AgentIcon icon(c.source, c.size);
        EXPECT_EQ(icon.accessibleName(), c.name);
        EXPECT_EQ(icon.size(), QSize(c.side, c.side));
        EXPECT_EQ(icon.sprite().source, c.source);
        EXPECT_DOUBLE_EQ(icon.sprite().size, c.size);

        QImage image(icon.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        icon.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // More visible pixels than one side's length means more than a single row or column was
        // drawn.
        EXPECT_GT(visiblePixels(image), c.side) << "the logo is drawn";
    }
}
