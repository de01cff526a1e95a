// The interface-style views: the mark's states, the picker's tie to the stored style, and the
// gallery's export to a PNG file.
#include "KitTestSupport.h"
#include "app/kit/CVColor.h"
#include "app/kit/GalleryExport.h"
#include "app/kit/InterfaceStyleGallery.h"
#include "app/kit/InterfaceStyleMark.h"
#include "app/kit/InterfaceStylePicker.h"
#include "app/kit/InterfaceStylePreview.h"
#include "app/kit/KitCanvas.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "support/AppTestSupport.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTest>

#include <filesystem>
#include <fstream>

using namespace corvelle;
using namespace corvelle::testing;
namespace fs = std::filesystem;

namespace
{

// Waiting alone picks amber and the stacked symbol, otherwise the style's accent and the grid;
// activity alone sets the ink, at a level each style chooses (focus 0.9 or 0.35, studio 1.0 or
// 0.4). The studio row that waits but is not active keeps amber yet takes the idle 0.4, so colour
// and ink are chosen apart.
TEST(InterfaceStyleMarkTest, WaitingTurnsAmberAndActivityDecidesTheInk)
{
    struct Case
    {
        CVInterfaceStyle style;
        bool waiting;
        bool active;
        QColor colour;
        double ink;
        QString symbol;
    };
    const QString grid = QStringLiteral("square.grid.2x2.fill");
    const QString stack = QStringLiteral("square.stack.3d.up.fill");
    const CVInterfaceStyle focus = CVInterfaceStyle::focus;
    const CVInterfaceStyle studio = CVInterfaceStyle::studio;
    const CVInterfaceStyle aurora = CVInterfaceStyle::aurora;
    for (const Case& c : {Case{focus, true, true, CVColor::amber(), 0.9, stack},
                          Case{focus, false, false, focus.accent(), 0.35, grid},
                          Case{studio, true, true, CVColor::amber(), 1.0, stack},
                          Case{studio, false, false, studio.accent(), 0.4, grid},
                          Case{studio, true, false, CVColor::amber(), 0.4, stack},
                          Case{aurora, false, true, aurora.accent(), 1.0, grid}}) {
        // The trace reads like "studio waiting active", naming the failing row.
        SCOPED_TRACE(c.style.rawValue().toStdString() + (c.waiting ? " waiting" : "") + (c.active ? " active" : ""));
        const InterfaceStyleMark mark{c.style, 18, c.waiting, c.active};
        EXPECT_EQ(mark.colour(), c.colour);
        EXPECT_DOUBLE_EQ(mark.inkOpacity(), c.ink);
        EXPECT_EQ(mark.studioSymbol(), c.symbol);
    }
}

TEST(InterfaceStylePickerTest, FollowsTheStoredStyleAndStoresTheChosenCell)
{
    TempHome home;
    useBuiltBundle();
    InterfaceStylePicker picker;
    // One card per style, named by it.
    const auto cell = [&picker](const QString& style) { return picker.findChild<QAbstractButton*>(style); };
    for (const CVInterfaceStyle& style : CVInterfaceStyle::allCases())
        ASSERT_NE(cell(style.rawValue()), nullptr) << style.rawValue().toStdString();
    // States follow allCases order, which these expectations show to be classic, focus, aurora,
    // studio.
    const auto ticked = [&cell] {
        std::vector<bool> states;
        for (const CVInterfaceStyle& style : CVInterfaceStyle::allCases())
            states.push_back(cell(style.rawValue())->isChecked());
        return states;
    };
    // Nothing stored reads as classic.
    EXPECT_EQ(ticked(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(cell(QStringLiteral("aurora"))->accessibleName(), "Aurora. Soft light and rounded surfaces.");

    cell(QStringLiteral("aurora"))->click();
    // Flushes the shared defaults so a separate Defaults opened on the same file sees the click.
    Defaults::shared().sync();
    EXPECT_EQ(Defaults(Defaults::defaultFilePath()).string("interfaceStyle"), "aurora");
    EXPECT_EQ(ticked(), (std::vector<bool>{false, false, true, false}));
    // Clicking the chosen cell keeps it chosen.
    cell(QStringLiteral("aurora"))->click();
    EXPECT_EQ(ticked(), (std::vector<bool>{false, false, true, false}));

    // A change made elsewhere moves the tick; a value that names no style is drawn as classic, and
    // classic is the card ticked.
    CVSettings::d().set(CVSettings::interfaceStyle.key, QStringLiteral("studio"));
    EXPECT_EQ(ticked(), (std::vector<bool>{false, false, false, true}));
    // "Focus" differs from the raw value "focus" only in case, yet it is read as classic: a stored
    // name must match exactly.
    CVSettings::d().set(CVSettings::interfaceStyle.key, QStringLiteral("Focus"));
    EXPECT_EQ(ticked(), (std::vector<bool>{true, false, false, false}));
    // Clicking writes the raw lower-case value back, replacing the unmatched one.
    cell(QStringLiteral("focus"))->click();
    EXPECT_EQ(CVSettings::d().string("interfaceStyle"), "focus");
}

TEST(InterfaceStylePreviewTest, NamesItsStyleForAccessibility)
{
    InterfaceStylePreview preview(CVInterfaceStyle::studio);
    EXPECT_EQ(preview.accessibleName(), "Studio preview with two sample sessions");
    EXPECT_EQ(preview.heightForWidth(500), 126);
}

// Each test gets its own temporary folder; path joins a file name into it so a test can count what
// the export left behind.
class GalleryExportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        useBuiltBundle();
    }
    QString path(const std::string& name) const
    {
        return QString::fromStdString((m_dir.path() / name).string());
    }
    ScopedTempDir m_dir{"cv-gallery"};
};

TEST_F(GalleryExportTest, WritesATwiceSizedPngAndReplacesAnExistingFile)
{
    const QString target = path("gallery.png");
    // A non-PNG file already at the target: loading a PNG from there afterwards shows the export
    // replaced it.
    std::ofstream(target.toStdString()) << "an older picture";
    // An empty result means success; otherwise it holds a message, dereferenced here for the
    // failure text.
    const auto error = exportInterfaceStyleGallery(target);
    ASSERT_FALSE(error) << error->toStdString();
    QImage image;
    ASSERT_TRUE(image.load(target, "PNG"));
    // Ideal size is measured on a 1x1 canvas at scale 2, and the exported height is twice that
    // ideal height.
    QImage canvas = KitCanvas::image(QSize(1, 1), 2);
    EXPECT_EQ(image.width(), 1492);
    EXPECT_EQ(image.height(), static_cast<int>(2 * InterfaceStyleGallery::idealSize(&canvas).height()));
    // The poster's own background, edge to edge.
    EXPECT_EQ(image.pixelColor(2, 2), QColor(8, 9, 12));
    EXPECT_EQ(image.pixelColor(image.width() - 3, image.height() - 3), QColor(8, 9, 12));
    // Nothing but the picture is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.path()), fs::directory_iterator()), 1);
}

// Two targets that cannot be written: one under a folder that does not exist, one that is itself a
// folder. Each must give a non-empty message and create nothing, so the temporary folder still
// holds only "folder", and it stays empty.
TEST_F(GalleryExportTest, FailuresLeaveNothingBehind)
{
    struct Case
    {
        const char* name;
        QString target;
    };
    fs::create_directories(m_dir.path() / "folder");
    for (const Case& c : {Case{"missing folder", path("absent/gallery.png")}, Case{"a folder", path("folder")}}) {
        SCOPED_TRACE(c.name);
        const auto error = exportInterfaceStyleGallery(c.target);
        ASSERT_TRUE(error);
        EXPECT_FALSE(error->isEmpty());
    }
    EXPECT_FALSE(fs::exists(m_dir.path() / "absent"));
    EXPECT_TRUE(fs::is_empty(m_dir.path() / "folder"));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.path()), fs::directory_iterator()), 1);
}

TEST_F(GalleryExportTest, ThePathIsTakenLiterally)
{
    const QString before = QDir::currentPath();
    // Relative paths resolve against the working folder, so it is moved into the temporary folder
    // and put back straight after both calls, before any expectation can report.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(m_dir.path().string())));
    // A leading tilde names a folder "~" in the working folder, which does not exist.
    const auto tilde = exportInterfaceStyleGallery(QStringLiteral("~/poster.png"));
    const auto relative = exportInterfaceStyleGallery(QStringLiteral("poster.png"));
    QDir::setCurrent(before);
    EXPECT_TRUE(tilde);
    EXPECT_FALSE(relative);
    EXPECT_TRUE(fs::is_regular_file(m_dir.path() / "poster.png"));
    EXPECT_FALSE(fs::exists(m_dir.path() / "~"));
}

} // namespace
