#include "app/kit/ScrollCue.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/FileThreads.h"
#include "app/views/TrayLook.h"
#include "app/views/TrayStore.h"
#include "app/views/TrayView.h"
#include "platform/RecordingUrlOpener.h"
#include "support/AppTestSupport.h"
#include "support/ShownToolTip.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;
using testing::spinUntil;
using testing::TempHome;

class TrayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        files = home.path() / "files";
        fs::create_directories(files);
    }

    // Tiles and the store read their files on the file pool, and a removed tile's read still
    // runs to its end: it must be done before the test's files go and before the exit tears
    // down the Qt state (the MIME database) that the read uses.
    void TearDown() override
    {
        EXPECT_TRUE(FileThreads::shared().waitForIdle(std::chrono::seconds(5)))
            << "a file read still runs after the test";
    }

    // A file that exists, by its URL.
    QUrl file(const std::string& name, const std::string& text = "x")
    {
        std::ofstream(files / name) << text;
        return QUrl::fromLocalFile(QString::fromStdString((files / name).string()));
    }

    // Twelve files in the tray, more than its row shows: their URLs once the shown page scrolls
    // sideways, none when it does not.
    QList<QUrl> fillPastTheRow(TrayStore& tray, TrayView& page)
    {
        page.show();
        QList<QUrl> urls;
        for (int i = 0; i < 12; ++i)
            urls << file("file-" + std::to_string(i) + ".txt");
        tray.add(urls);
        const auto* scroll = page.findChild<QScrollArea*>();
        if (page.tiles().size() != 12u || !scroll)
            return {};
        const QScrollBar* bar = scroll->horizontalScrollBar();
        if (!spinUntil([&] { return bar->maximum() > 0; }, std::chrono::seconds(30)))
            return {};
        return urls;
    }

    QUrl image(const std::string& name, QColor colour, QSize size = {40, 20})
    {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(colour);
        const QString path = QString::fromStdString((files / name).string());
        picture.save(path);
        return QUrl::fromLocalFile(path);
    }

    // The tray as another process would read it: from a copy of the settings file.
    QList<QUrl> rereadItems(QStringList* stored = nullptr)
    {
        // Settings are saved by a writer thread; read the file once it holds every change.
        Defaults::shared().sync();
        const QString path = Defaults::shared().filePath();
        const QString copy = QFileInfo(path).absolutePath() + "/copy.json";
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(path, copy));
        Defaults::resetShared(std::make_unique<Defaults>(copy));
        TrayStore reread;
        EXPECT_TRUE(spinUntil([&] { return !reread.checking(); }));
        if (stored)
            *stored = Defaults::shared().stringList(CVSettings::trayPaths.key);
        Defaults::resetShared(std::make_unique<Defaults>(path));
        return reread.items();
    }

    TempHome home;
    fs::path files;
};

TEST_F(TrayTest, AddAndRemoveRulesReachTheSettingsFile)
{
    const QUrl a = file("a.txt");
    const QUrl b = file("b file.pdf");
    const QUrl gone = QUrl::fromLocalFile(QString::fromStdString((files / "never-made").string()));
    {
        TrayStore tray;
        EXPECT_TRUE(tray.items().isEmpty());
        QSignalSpy saves(&Defaults::shared(), &Defaults::changed);
        tray.add({a,
                  QUrl(QStringLiteral("https://example.com/a.txt")),
                  QUrl(QStringLiteral("ftp://example.com/x")),
                  QUrl(QStringLiteral("file://otherhost/etc/passwd")),
                  QUrl(QStringLiteral("relative/path")),
                  a,
                  b,
                  gone});
        EXPECT_EQ(tray.items(), (QList<QUrl>{a, b, gone}));
        // Adding nothing new still saves.
        tray.add({a});
        EXPECT_EQ(saves.count(), 2);
        // The same file by another spelling is the same item.
        tray.add({QUrl(QStringLiteral("file://localhost") + a.path()),
                  QUrl::fromLocalFile(QString::fromStdString((files / "." / "a.txt").string()))});
        EXPECT_EQ(tray.items().size(), 3);
    }
    QStringList stored;
    // A file that has gone is dropped when the tray is read but stays stored until the next save.
    EXPECT_EQ(rereadItems(&stored), (QList<QUrl>{a, b}));
    EXPECT_EQ(stored, (QStringList{a.toLocalFile(), b.toLocalFile(), gone.toLocalFile()}));

    TrayStore tray;
    ASSERT_TRUE(spinUntil([&] { return !tray.checking(); }));
    ASSERT_EQ(tray.items(), (QList<QUrl>{a, b}));
    tray.remove(a);
    EXPECT_EQ(rereadItems(&stored), QList<QUrl>{b});
    EXPECT_EQ(stored, QStringList{b.toLocalFile()});
    // Taking a file off the tray never touches it.
    EXPECT_TRUE(QFileInfo::exists(a.toLocalFile()));

    tray.clear();
    EXPECT_TRUE(rereadItems(&stored).isEmpty());
    EXPECT_TRUE(stored.isEmpty());
    EXPECT_TRUE(Defaults::shared().contains(CVSettings::trayPaths.key));
    EXPECT_TRUE(QFileInfo::exists(b.toLocalFile()));
}

TEST_F(TrayTest, HandleDropAddsEachFileInItsOwnTaskAndRefusesWhatIsNoFile)
{
    TrayStore tray;
    const QUrl kept = file("kept.txt");
    tray.add({kept});
    QSignalSpy saves(&Defaults::shared(), &Defaults::changed);

    QMimeData three;
    const QList<QUrl> dropped = {file("one.txt"), file("two.png"), kept};
    three.setUrls(dropped);
    int completions = 0;
    EXPECT_TRUE(tray.handleDrop(three, [&] { ++completions; }));
    // Nothing lands before the drop has returned to the event loop.
    EXPECT_EQ(completions, 0);
    ASSERT_TRUE(spinUntil([&] { return completions == 3; }));
    EXPECT_EQ(tray.items(), (QList<QUrl>{kept, dropped[0], dropped[1]}));
    EXPECT_EQ(saves.count(), 3);

    struct Case
    {
        const char* name;
        std::function<void(QMimeData&)> fill;
    };
    const Case refused[] = {
        {"plain text naming a file", [&](QMimeData& d) { d.setText(dropped[0].toLocalFile()); }},
        {"a web link", [](QMimeData& d) { d.setUrls({QUrl(QStringLiteral("http://example.com/x.png"))}); }},
        {"nothing", [](QMimeData&) {}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        c.fill(data);
        EXPECT_FALSE(tray.handleDrop(data, [&] { ++completions; }));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(completions, 3);
    EXPECT_EQ(tray.items().size(), 3);
}

TEST_F(TrayTest, ADropOnThePageAddsTilesAndTheHeaderFollows)
{
    TrayStore tray;
    TrayView page(tray);
    page.show();
    EXPECT_EQ(page.hintText(), "nothing kept yet");
    EXPECT_EQ(page.dropTitle(), "Drop files here");
    EXPECT_NE(page.hintText().toLower(), page.dropTitle().toLower()) << "the page asks for files once";
    EXPECT_FALSE(page.hasClearButton());

    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.com/"))});
    QDragEnterEvent refusedEnter(QPoint(40, 40), Qt::CopyAction, &web, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&page, &refusedEnter);
    EXPECT_FALSE(refusedEnter.isAccepted());
    EXPECT_FALSE(page.isTargeted());

    QMimeData files;
    files.setUrls({image("red.png", Qt::red), file("notes.txt")});
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &files, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&page, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(page.isTargeted());
    EXPECT_EQ(page.dropTitle(), "Release to add");

    QDropEvent drop(QPointF(40, 40), Qt::CopyAction, &files, Qt::LeftButton, {});
    QCoreApplication::sendEvent(&page, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(page.isTargeted());
    ASSERT_TRUE(spinUntil([&] { return page.tiles().size() == 2; }));
    EXPECT_EQ(page.tiles()[0]->url(), files.urls()[0]);
    EXPECT_EQ(page.hintText(), "drag out to any app");
    EXPECT_TRUE(page.hasClearButton());
    EXPECT_EQ(corvelle::testing::shownToolTip(page.tiles()[1]->toolTip()), files.urls()[1].toLocalFile());
    EXPECT_EQ(page.tiles()[1]->nameLines(), QStringList{"notes.txt"});

    // Clear empties the page at once and stores an empty list. The click deletes the tiles and
    // their buttons, so the button is found first and clicked after the search.
    QAbstractButton* clear = nullptr;
    for (auto* button : page.findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == "Clear")
            clear = button;
    }
    ASSERT_TRUE(clear);
    clear->click();
    EXPECT_TRUE(page.tiles().empty());
    EXPECT_EQ(Defaults::shared().stringList(CVSettings::trayPaths.key), QStringList{});
}

TEST_F(TrayTest, AnEdgeTheTilesContinuePastFadesOut)
{
    TrayStore tray;
    TrayView page(tray);
    const QList<QUrl> urls = fillPastTheRow(tray, page);
    ASSERT_FALSE(urls.isEmpty());
    auto* scroll = page.findChild<QScrollArea*>();
    QScrollBar* bar = scroll->horizontalScrollBar();
    // The fade is drawn over the viewport, never by an effect on it (that left stale tiles).
    EXPECT_EQ(scroll->viewport()->graphicsEffect(), nullptr);
    // Whether the row's leading and trailing edges fade.
    const auto edges = [&] { return std::pair{ScrollCue::showsLeft(scroll), ScrollCue::showsRight(scroll)}; };
    struct Case
    {
        const char* name;
        int value;
        std::pair<bool, bool> edges;
    };
    const Case cases[] = {
        {"at the start, the trailing edge fades", 0, {false, true}},
        {"in the middle, both", bar->maximum() / 2, {true, true}},
        {"at the end, the leading edge", bar->maximum(), {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar->setValue(c.value);
        EXPECT_EQ(edges(), c.edges);
    }

    // Tiles that all fit show no fade at all.
    for (const QUrl& url : urls.mid(1))
        tray.remove(url);
    ASSERT_EQ(page.tiles().size(), 1u);
    ASSERT_TRUE(spinUntil([&] { return bar->maximum() == 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(edges(), (std::pair{false, false}));
}

// Each edge the tiles continue past says how many files lie beyond it, on a band that hides the
// tiles the edge would cut, so every tile shows whole or not at all; the row keeps inside the
// drop zone's dashed border.
TEST_F(TrayTest, EachEdgeTheTilesContinuePastSaysHowManyFilesLieBeyondIt)
{
    TrayStore tray;
    TrayView page(tray);
    const QList<QUrl> urls = fillPastTheRow(tray, page);
    ASSERT_FALSE(urls.isEmpty());
    auto* scroll = page.findChild<QScrollArea*>();
    QScrollBar* bar = scroll->horizontalScrollBar();
    // Two points of the zone's border stay clear on every side.
    const QWidget* zone = scroll->parentWidget();
    const QRect inside = zone->rect().adjusted(2, 2, -2, -2);
    EXPECT_TRUE(inside.contains(scroll->geometry())) << "the row covers the zone's border";

    const QWidget* viewport = scroll->viewport();
    struct Case
    {
        const char* name;
        int value;
        bool left;
        bool right;
    };
    const Case cases[] = {
        {"at the start, words at the right", 0, false, true},
        {"in the middle, at both edges", bar->maximum() / 2, true, true},
        {"at the end, at the left", bar->maximum(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bar->setValue(c.value);
        const int from = ScrollCue::shownLeft(scroll);
        const int to = ScrollCue::shownRight(scroll);
        int before = 0;
        int shown = 0;
        int after = 0;
        for (const TrayTile* tile : page.tiles()) {
            const int start = tile->mapTo(viewport, QPoint(0, 0)).x();
            const int end = start + tile->width();
            if (end <= from)
                ++before;
            else if (start >= to)
                ++after;
            else if (start >= from && end <= to)
                ++shown;
            else
                ADD_FAILURE() << "a tile is cut: it spans " << start << " to " << end << " of the shown " << from
                              << " to " << to;
        }
        EXPECT_GT(shown, 0);
        EXPECT_EQ(before + shown + after, 12);
        EXPECT_EQ(ScrollCue::wordsLeft(scroll).toStdString(),
                  c.left ? std::to_string(before) + (before == 1 ? " more file" : " more files") : "");
        EXPECT_EQ(ScrollCue::wordsRight(scroll).toStdString(),
                  c.right ? std::to_string(after) + (after == 1 ? " more file" : " more files") : "");
        EXPECT_EQ(c.left, before > 0);
        EXPECT_EQ(c.right, after > 0);
    }
}

TEST_F(TrayTest, TilesOpenThroughTheOpenerRemoveOnTheirButtonAndDragTheFileOut)
{
    RecordingUrlOpener opener;
    UrlOpener::setShared(&opener);
    TrayStore tray;
    const QUrl notes = file("notes.txt");
    tray.add({notes});
    TrayView page(tray);
    page.show();
    ASSERT_EQ(page.tiles().size(), 1u);
    TrayTile* tile = page.tiles()[0];

    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(opener.opened(), QList<QUrl>{notes});

    // The drag carries the file for any application; a file that has gone gives an empty drag.
    const auto data = TrayLook::dragData(notes);
    EXPECT_EQ(data->urls(), QList<QUrl>{notes});
    EXPECT_TRUE(TrayLook::dragData(QUrl::fromLocalFile("/no/such/file"))->urls().isEmpty());

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(tile, &enter);
    EXPECT_TRUE(tile->isHovering());
    QAbstractButton* remove = nullptr;
    for (auto* button : tile->findChildren<QAbstractButton*>())
        remove = button;
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(remove->isVisible());
    remove->click();
    ASSERT_TRUE(spinUntil([&] { return page.tiles().empty(); }));
    EXPECT_TRUE(tray.items().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(notes.toLocalFile()));
    UrlOpener::setShared(nullptr);
}

TEST_F(TrayTest, PreviewsShowImagesThemselvesAndTypeIconsOtherwise)
{
    const QUrl red = image("red.png", Qt::red, {200, 100});
    const QUrl disguised = file("fake.jpg", "not an image");
    const QUrl text = file("notes.txt");
    EXPECT_TRUE(TrayLook::isImage(red.toLocalFile()));
    EXPECT_FALSE(TrayLook::isImage(text.toLocalFile()));

    const QImage picture = TrayLook::preview(red.toLocalFile(), 46);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(46, 23));
    EXPECT_EQ(QColor(picture.pixel(20, 10)), QColor(Qt::red));

    // A file named like an image that does not read as one, a text file and a file that has gone
    // get an icon, never a picture of their content.
    for (const QString& path : {disguised.toLocalFile(), text.toLocalFile(), QStringLiteral("/no/such/file.png")}) {
        SCOPED_TRACE(path.toStdString());
        const QImage icon = TrayLook::preview(path, 46);
        EXPECT_FALSE(icon.isNull());
        EXPECT_LE(icon.width(), 46);
    }
}

// Decoding a picture reads the disk, which may hang (a network share): the page opens at once,
// the event loop keeps running, and the picture shows when the read is done.
TEST_F(TrayTest, ATileReadsItsPictureOffTheGuiThread)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> reading{false};
    TrayTile::setPreviewReader([released, &reading](const QString& path, int side) {
        reading = true;
        released.wait();
        return TrayLook::readPreview(path, side);
    });
    TrayStore tray;
    tray.add({image("red.png", Qt::red)});
    QElapsedTimer timer;
    timer.start();
    TrayView page(tray);
    page.show();
    ASSERT_EQ(page.tiles().size(), 1u);
    TrayTile* tile = page.tiles()[0];
    bool ran = false;
    QTimer::singleShot(0, [&ran] { ran = true; });
    EXPECT_TRUE(spinUntil([&] { return ran && reading; }));
    EXPECT_LT(timer.elapsed(), 3000) << "the page does not wait for the read";
    EXPECT_FALSE(tile->previewRead());
    EXPECT_TRUE(tile->preview().isNull());

    release.set_value();
    EXPECT_TRUE(spinUntil([&] { return tile->previewRead(); }));
    ASSERT_FALSE(tile->preview().isNull());
    EXPECT_EQ(tile->preview().pixelColor(tile->preview().width() / 2, tile->preview().height() / 2), QColor(Qt::red));
    TrayTile::setPreviewReader({});
}

} // namespace
} // namespace corvelle
