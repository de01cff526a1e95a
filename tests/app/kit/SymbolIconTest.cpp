/*
 * Tests SymbolIcon, which maps symbol names to glyphs of the bundled Material Icons font. Every
 * listed name must be unique, resolve to a character the font file supports, and draw ink inside
 * its box. Drawn ink must grow with the requested size, and the filled grid must render as solid
 * tiles. Unknown names draw nothing and are logged once each, and every dotted literal in the app
 * sources whose stem matches a table name must resolve. The fixture points resources at the built
 * bundle before each test.
 */
#include "app/kit/SymbolIcon.h"

#include "KitTestSupport.h"
#include "app/kit/KitCanvas.h"
#include "app/kit/KitFonts.h"
#include "core/base/Log.h"

#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QPainter>
#include <QRawFont>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <numbers>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

class SymbolIconTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useBuiltBundle();
    }
};

QImage paintSymbol(const QString& name, double size = 22)
{
    const double side = SymbolIcon::boxSide(size);
    // The box sits at (2, 2) in an image 4 pixels wider and taller, leaving a 2-pixel margin on
    // each side. int() truncates, so a side of 27.5 gives a 31-pixel image.
    QImage image = KitCanvas::image(QSize(int(side) + 4, int(side) + 4), 1);
    QPainter painter(&image);
    SymbolIcon::paint(painter, QRectF(2, 2, side, side), name, size, Qt::white);
    return image;
}

} // namespace

TEST_F(SymbolIconTest, EveryNameResolvesToAGlyphOfTheBundledFont)
{
    const QString fontFile = QStringLiteral(CORVELLE_MACOS_DIR "/../Resources/fonts/MaterialIcons-Regular.ttf");
    ASSERT_TRUE(QFile::exists(fontFile)) << "the build copies the icon font into the bundle";
    // The font file is loaded directly at 24 pixels, so that both the family name and character
    // support are checked without going through SymbolIcon's own lookup.
    const QRawFont raw(fontFile, 24);
    ASSERT_TRUE(raw.isValid());
    EXPECT_EQ(KitFonts::iconFamily(), raw.familyName());

    ASSERT_GE(SymbolIcon::names().size(), 50);
    QSet<QString> seen;
    for (const QString& name : SymbolIcon::names()) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(seen.contains(name)) << "listed twice";
        seen.insert(name);
        const auto glyph = SymbolIcon::glyph(name);
        ASSERT_TRUE(glyph);
        EXPECT_TRUE(raw.supportsCharacter(*glyph));
        EXPECT_FALSE(SymbolIcon::materialName(name).isEmpty());
        // Drawn, it leaves a visible shape that fits its box.
        const QImage image = paintSymbol(name);
        const int ink = inkedPixels(image);
        // More than 20 inked pixels means something visible was drawn, and fewer than the whole
        // image means it did not flood the margin.
        EXPECT_GT(ink, 20);
        EXPECT_LT(ink, image.width() * image.height());
    }
}

TEST_F(SymbolIconTest, IconsGrowWithTheirSize)
{
    const int small = inkedPixels(paintSymbol(QStringLiteral("circle.fill"), 10));
    const int large = inkedPixels(paintSymbol(QStringLiteral("circle.fill"), 20));
    // Going from 10 to 20 doubles the side, so the ink should roughly quadruple, within 0.8 of 4.
    EXPECT_NEAR(double(large) / small, 4.0, 0.8);
    // A filled circle is about as wide as the text size it stands beside.
    EXPECT_NEAR(std::sqrt(large / std::numbers::pi) * 2, 20, 3);
}

TEST_F(SymbolIconTest, TheFilledGridIsFourSolidSquares)
{
    // The font's own grid is four outlines; the ".fill" symbol must read as four solid tiles
    // with the cross of the gap between them left clear.
    const double size = 22;
    const QImage image = paintSymbol(QStringLiteral("square.grid.2x2.fill"), size);
    // The glyph is taken as three quarters of the box side. The four solid tiles must cover more
    // than 60% of that square.
    const double glyph = SymbolIcon::boxSide(size) * 18.0 / 24.0;
    EXPECT_GT(inkedPixels(image), 0.6 * glyph * glyph);
    const QPoint centre(image.width() / 2, image.height() / 2);
    EXPECT_LT(qAlpha(image.pixel(centre)), 40) << "the gap between the tiles";
    // Each tile spans about half the glyph, so stepping a quarter of it from the centre lands in
    // the middle of a tile.
    const int quarter = int(glyph / 4);
    for (const QPoint tile :
         {QPoint(-quarter, -quarter), QPoint(quarter, -quarter), QPoint(-quarter, quarter), QPoint(quarter, quarter)})
        EXPECT_GT(qAlpha(image.pixel(centre + tile)), 200) << "the middle of each tile";
}

TEST_F(SymbolIconTest, AnUnknownNameDrawsNothingAndIsLoggedOnce)
{
    ScopedLogCapture log;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(inkedPixels(paintSymbol(QStringLiteral("checkmark.seal.fill"))), 0);
    EXPECT_EQ(inkedPixels(paintSymbol(QStringLiteral("Checkmark"))), 0);
    EXPECT_FALSE(SymbolIcon::glyph(QStringLiteral("checkmark.seal.fill")));
    const auto lines = log.lines();
    // Three draws and the glyph query of the same unknown name leave one line between them.
    // "Checkmark" adds a second line.
    ASSERT_EQ(lines.size(), 2u);
    // rfind with a start position of 0 only matches at the start, so this checks the prefix.
    EXPECT_EQ(lines[0].rfind("Corvelle: ", 0), 0u);
    EXPECT_NE(lines[0].find("checkmark.seal.fill"), std::string::npos);
    EXPECT_NE(lines[1].find("Checkmark"), std::string::npos);
}

// The table is the one list of names: a dotted name in the sources that starts like one of the
// table's names must be in the table, so a misspelt symbol fails here rather than drawing
// nothing in the panel.
TEST_F(SymbolIconTest, SymbolNamesInTheSourcesAreInTheTable)
{
    QSet<QString> stems;
    for (const QString& name : SymbolIcon::names())
        stems.insert(name.section(QLatin1Char('.'), 0, 0));
    // The pattern matches a quoted lowercase word followed by one or more dotted parts, such as
    // "square.grid.2x2.fill". A literal without a dot never matches.
    const QRegularExpression literal(QStringLiteral("\"([a-z][a-z0-9]*(?:\\.[a-z0-9]+)+)\""));
    QDirIterator files(
        QStringLiteral(CORVELLE_SOURCE_DIR "/src/app"), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    int checked = 0;
    while (files.hasNext()) {
        const QString path = files.next();
        if (path.endsWith(QLatin1String("/SymbolIcon.cpp")))
            continue;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (auto it = literal.globalMatch(text); it.hasNext();) {
            const QString name = it.next().captured(1);
            // Dotted literals whose stem matches no table name, such as a file name, are left
            // alone.
            if (!stems.contains(name.section(QLatin1Char('.'), 0, 0)))
                continue;
            ++checked;
            EXPECT_TRUE(SymbolIcon::glyph(name)) << name.toStdString() << " in " << path.toStdString();
        }
    }
    // At least one literal must be checked, so a wrong source path or pattern cannot pass without
    // testing anything.
    EXPECT_GT(checked, 0) << "the kit's own previews name symbols";
}
