/*
 * Tests how AgentLogo finds agent pictures in the bundle's "Resources/AgentIcons" folder, which
 * ids it will look up, and how it caches results, including misses. It also tests which kind of
 * drawing AgentSpriteView picks for an id, and the colours and tile letters those drawings use.
 * The fixture builds a bundle under a temporary home and points AppLayout at an executable inside
 * it. It clears the logo cache before and after each test, so earlier lookups cannot leak into
 * later tests.
 */
#include "app/kit/AgentLogo.h"

#include "KitTestSupport.h"
#include "app/kit/AgentSpriteView.h"
#include "app/kit/ClaudeBurst.h"
#include "app/kit/KitCanvas.h"
#include "platform/AppLayout.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <filesystem>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

using Kind = AgentSpriteView::Kind;

// 40 letters, longer than the 32 that `isSafeSource` accepts.
const QString kLongId = QString(40, u'a');

// A bundle of our own whose resources may hold agent pictures.
class AgentLogoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_bundle = home.path() / "Corvelle.app";
        m_icons = m_bundle / "Contents" / "Resources" / "AgentIcons";
        std::filesystem::create_directories(m_icons);
        // The bundle is found from this executable's location,
        // "Corvelle.app/Contents/MacOS/Corvelle".
        AppLayout::setExecutableOverride(m_bundle / "Contents" / "MacOS" / "Corvelle");
        // Clears remembered misses from any earlier test, since a cached miss would hide pictures
        // added here.
        AgentLogo::clearCacheForTests();
    }
    void TearDown() override
    {
        AgentLogo::clearCacheForTests();
        // Restores the real executable path for the tests that follow.
        AppLayout::setExecutableOverride(std::nullopt);
    }

    void writePicture(const std::filesystem::path& file, QSize size = QSize(10, 20))
    {
        // An opaque, solid red picture whose pixels `hasColour` and the centring checks can find;
        // 10 × 20 by default, so its aspect ratio shows when it is fitted.
        QImage picture(size, QImage::Format_ARGB32);
        picture.fill(QColor(255, 0, 0));
        ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG"));
    }

    void addPicture(const QString& source)
    {
        writePicture(m_icons / (source.toStdString() + ".png"));
    }

    QImage paintLogo(const QString& source, double side)
    {
        // The side is truncated to whole pixels for the canvas.
        QImage image = KitCanvas::image(QSize(static_cast<int>(side), static_cast<int>(side)), 1);
        QPainter painter(&image);
        AgentSpriteView{source, side}.paint(painter, QPointF(0, 0));
        painter.end();
        return image;
    }

    TempHome home;
    std::filesystem::path m_bundle;
    std::filesystem::path m_icons;
};

bool hasColour(const QImage& image, QColor colour)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Needs full opacity and allows one step per channel, to absorb rounding from
            // antialiasing and premultiplied storage.
            if (pixel.alpha() == 255 && std::abs(pixel.red() - colour.red()) <= 1
                && std::abs(pixel.green() - colour.green()) <= 1 && std::abs(pixel.blue() - colour.blue()) <= 1)
                return true;
        }
    }
    return false;
}

} // namespace

TEST(AgentLogoIds, OnlyFileSafeIdsAreLookedUp)
{
    struct Case
    {
        QString source;
        bool safe;
    } cases[] = {
        {"claude", true},
        {"gemini-cli", true},
        {"qwen_code", true},
        {"9lives", true},
        {QString(32, u'a'), true},
        {QString(33, u'a'), false},
        {kLongId, false},
        {"", false},
        {"../x", false},
        {"a/b", false},
        {"-codex", false},
        {"_codex", false},
        {"Codex", false},
        {"codex.png", false},
        {"codex\n", false},
        {"co dex", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        EXPECT_EQ(AgentLogo::isSafeSource(c.source), c.safe);
    }
}

TEST_F(AgentLogoTest, ChooserWithoutPictures)
{
    struct Case
    {
        QString source;
        Kind kind;
    } cases[] = {
        {"codex", Kind::codexMark},
        {"gemini", Kind::brandMark},
        {"cursor", Kind::brandMark},
        {"qwen", Kind::brandMark},
        {"kimi", Kind::brandMark},
        {"opencode", Kind::brandMark},
        {"claude", Kind::burst},
        {"droid", Kind::tile},
        {"xyz", Kind::tile},
        {"", Kind::tile},
        {"../x", Kind::tile},
        {kLongId, Kind::tile},
        {"Gemini", Kind::tile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        EXPECT_EQ(AgentSpriteView::kind(c.source), c.kind);
    }
}

TEST_F(AgentLogoTest, BundlePictureComesFirstButNeverForUnsafeIds)
{
    for (const char* source : {"codex", "gemini", "claude", "droid"})
        addPicture(QString::fromLatin1(source));
    // Where "AgentIcons/../x.png" and a 40-letter id would lead, were they used in a path.
    writePicture(m_bundle / "Contents" / "Resources" / "x.png");
    addPicture(kLongId);

    struct Case
    {
        QString source;
        Kind kind;
    } cases[] = {
        {"codex", Kind::picture},
        {"gemini", Kind::picture},
        {"claude", Kind::picture},
        {"droid", Kind::picture},
        {"cursor", Kind::brandMark},
        {"../x", Kind::tile},
        {kLongId, Kind::tile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        EXPECT_EQ(AgentSpriteView::kind(c.source), c.kind);
    }
    // Unsafe ids leave no cache entry, not even a remembered miss.
    EXPECT_FALSE(AgentLogo::isCached(QStringLiteral("../x")));
    EXPECT_FALSE(AgentLogo::isCached(kLongId));
    EXPECT_FALSE(AgentLogo::image(QStringLiteral("../x")).has_value());

    // A 10 × 20 picture fits a 48-point square at 24 × 48, centred.
    const QImage drawn = paintLogo(QStringLiteral("codex"), 48);
    EXPECT_EQ(drawn.pixelColor(5, 24).alpha(), 0);
    EXPECT_EQ(drawn.pixelColor(24, 24).rgb(), QColor(255, 0, 0).rgb());
    EXPECT_EQ(drawn.pixelColor(24, 2).rgb(), QColor(255, 0, 0).rgb());
}

TEST_F(AgentLogoTest, CacheRemembersMissingPicturesAndHoldsOnlySafeIds)
{
    // The first lookup of a missing picture is remembered as a miss.
    EXPECT_FALSE(AgentLogo::image(QStringLiteral("droid")).has_value());
    EXPECT_TRUE(AgentLogo::isCached(QStringLiteral("droid")));
    // Added later, the picture is not seen: the missing file was looked for once.
    addPicture(QStringLiteral("droid"));
    // The picture added after the miss is still not seen.
    EXPECT_FALSE(AgentLogo::image(QStringLiteral("droid")).has_value());
    EXPECT_EQ(AgentLogo::cacheSize(), 1u);

    addPicture(QStringLiteral("codex"));
    EXPECT_TRUE(AgentLogo::image(QStringLiteral("codex")).has_value());
    // Once read, the picture is served from the cache, so deleting its file changes nothing.
    std::filesystem::remove(m_icons / "codex.png");
    EXPECT_TRUE(AgentLogo::image(QStringLiteral("codex")).has_value()) << "kept from the first read";
    EXPECT_EQ(AgentLogo::cacheSize(), 2u);

    // Ids from peers that may not name a file leave no trace, however many there are.
    for (int i = 0; i < 200; ++i) {
        AgentSpriteView::kind(QStringLiteral("../peer-%1").arg(i));
        AgentSpriteView::kind(QStringLiteral("Peer%1").arg(i));
        AgentSpriteView::kind(QString(40, u'a') + QString::number(i));
    }
    EXPECT_EQ(AgentLogo::cacheSize(), 2u);
}

TEST_F(AgentLogoTest, NoBundleMeansNoPicture)
{
    // An executable outside any bundle yields no picture, so "codex" falls back to its drawn mark.
    AppLayout::setExecutableOverride(home.path() / "plain" / "program");
    EXPECT_FALSE(AgentLogo::image(QStringLiteral("codex")).has_value());
    EXPECT_EQ(AgentSpriteView::kind(QStringLiteral("codex")), Kind::codexMark);
}

TEST_F(AgentLogoTest, EachDrawingInItsColour)
{
    useBuiltBundle();
    struct Case
    {
        QString source;
        QColor colour;
    } cases[] = {
        {"codex", QColor(232, 232, 227)},
        {"gemini", QColor(66, 232, 107)},
        {"claude", QColor(217, 119, 66)},
        {"droid", QColor(110, 159, 255)},
        {"xyz", QColor(217, 119, 66)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        const QImage image = paintLogo(c.source, 48);
        EXPECT_TRUE(hasColour(image, c.colour));
    }
    // Tiles of two agents whose names start alike tell them apart by a second character.
    struct Letters
    {
        const char* source;
        const char* letters;
    };
    for (const Letters& c : {Letters{"droid", "Dr"},
                             Letters{"deepseek", "De"},
                             Letters{"grok", "Gr"},
                             Letters{"glm", "GL"},
                             Letters{"mistral", "M"},
                             Letters{"xyz", "X"}}) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(AgentSpriteView::tileLetter(QString::fromLatin1(c.source)), QString::fromLatin1(c.letters));
    }
    // The empty id has no tile letter.
    EXPECT_EQ(AgentSpriteView::tileLetter(QString()), QString());
    // The empty id's tile has no letter: only the faint fill and border are drawn.
    EXPECT_FALSE(hasColour(paintLogo(QString(), 48), QColor(217, 119, 66)));
}

TEST(ClaudeBurst, TwelveRaysFromTheTopClockwise)
{
    const auto& lengths = ClaudeBurst::lengths();
    EXPECT_EQ(lengths[0], 1.0);
    EXPECT_EQ(lengths[4], 1.0);
    // Ray 3, at 0.70 of the full length, is the shortest.
    EXPECT_EQ(*std::min_element(lengths.begin(), lengths.end()), lengths[3]);
    EXPECT_EQ(lengths[3], 0.70);

    const auto rays = ClaudeBurst::rays(QRectF(0, 0, 100, 60));
    // Radius 30 around (50, 30): ray 0 runs straight up from 4.8 to 30 points out.
    EXPECT_NEAR(rays[0].p1().x(), 50, 1e-9);
    // The inner end, 4.8, is 0.16 of the radius 30.
    EXPECT_NEAR(rays[0].p1().y(), 30 - 4.8, 1e-9);
    EXPECT_NEAR(rays[0].p2().x(), 50, 1e-9);
    EXPECT_NEAR(rays[0].p2().y(), 0, 1e-9);
    // Ray 3 points right (clockwise from the top) and is the shortest.
    EXPECT_NEAR(rays[3].p2().x(), 50 + 30 * 0.70, 1e-9);
    EXPECT_NEAR(rays[3].p2().y(), 30, 1e-9);
    // The stroke is 0.26 of the radius: 7.8 points.
    EXPECT_NEAR(ClaudeBurst::lineWidth(QRectF(0, 0, 100, 60)), 30 * 0.26, 1e-9);
}
