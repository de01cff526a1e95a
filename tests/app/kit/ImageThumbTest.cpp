#include "app/kit/ImageThumb.h"

#include "app/kit/LinkChip.h"
#include "app/kit/LinkChipRow.h"
#include "app/kit/ThumbnailLoader.h"
#include "app/services/FileThreads.h"
#include "platform/RecordingUrlOpener.h"
#include "support/AppTestSupport.h"
#include "support/Deadline.h"
#include "support/ShownToolTip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtEndian>

#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (char byte : data) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray chunk(const char* type, const QByteArray& data)
{
    QByteArray body = QByteArray(type, 4) + data;
    QByteArray out(4, '\0');
    qToBigEndian(quint32(data.size()), out.data());
    out += body;
    QByteArray crc(4, '\0');
    qToBigEndian(crc32(body), crc.data());
    return out + crc;
}

// A PNG whose header claims `side` × `side` RGBA pixels (1.6 GB for 20,000), with the first
// rows of image data: what a decoder without a limit would start allocating for.
QByteArray hugePng(quint32 side)
{
    QByteArray header(13, '\0');
    qToBigEndian(side, header.data());
    qToBigEndian(side, header.data() + 4);
    header[8] = 8;
    header[9] = 6;
    const QByteArray rows(2 * (1 + qsizetype(side) * 4), '\0');
    const QByteArray data = qCompress(rows).mid(4); // a zlib stream without Qt's length prefix
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", data) + chunk("IEND", {});
}

struct SchedStat
{
    qint64 cpuNs = 0;
    qint64 queuedNs = 0;
};

// This thread's processor time and time spent ready to run but waiting for a processor.
SchedStat schedStat()
{
    QFile file(QStringLiteral("/proc/thread-self/schedstat"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    if (fields.size() < 2)
        return {};
    return {fields[0].toLongLong(), fields[1].toLongLong()};
}

class ImageThumbTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = QString::fromStdString(home.path().string());
        fifo = dir + "/pipe.png";
        ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
        folder = dir + "/folder.png";
        ASSERT_TRUE(QDir().mkdir(folder));
        huge = dir + "/x.png";
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(hugePng(20000));
        file.close();
        small = dir + "/shot.png";
        QImage picture(800, 600, QImage::Format_RGB32);
        picture.fill(QColor(30, 120, 200));
        ASSERT_TRUE(picture.save(small));
    }
    void TearDown() override
    {
        // Frees a reader stuck on the pipe if the guard ever failed, so the thread pool can end.
        const int fd = ::open(fifo.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        QThreadPool::globalInstance()->waitForDone(5000);
        // Thumbnails load on the file threads, which outlive the test: a load still running when
        // the program ends would decode an image while its plug-ins are unloaded.
        EXPECT_TRUE(FileThreads::shared().waitForIdle(std::chrono::seconds(10)));
        QCoreApplication::processEvents();
    }
    TempHome home;
    QString dir;
    QString fifo;
    QString folder;
    QString huge;
    QString small;
};

TEST_F(ImageThumbTest, LoaderReadsOnlyRegularImagesAndScalesThem)
{
    struct Case
    {
        QString path;
        bool image;
    };
    const Case cases[] = {
        {fifo, false},
        {folder, false},
        {huge, false},
        {dir + "/missing.png", false},
        {small, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QImage image;
        ASSERT_TRUE(endsWithin(
            std::chrono::seconds(5), [&] { image = ThumbnailLoader::load(c.path, 150); }, {c.path.toStdString()}));
        EXPECT_EQ(!image.isNull(), c.image);
        if (c.image) {
            EXPECT_EQ(image.height(), 150);
            EXPECT_EQ(image.width(), 200);
        }
    }
    // A small picture is never enlarged.
    EXPECT_EQ(ThumbnailLoader::load(small, 1000).height(), 600);
    EXPECT_TRUE(ThumbnailLoader::load(small, 0).isNull());
}

TEST_F(ImageThumbTest, PipesFoldersAndHugeImagesNeverBlockThePanel)
{
    const QString text1 = QStringLiteral("wrote %1 and %2").arg(fifo, folder);
    const QString text2 = QStringLiteral("rendered (%1) and \"%2\"").arg(huge, small);

    // The first drawing of any kit widget loads the fonts, which is not what is measured here.
    {
        LinkChip chip(QUrl(QStringLiteral("https://example.com")));
        ImageThumb thumb(QUrl::fromLocalFile(dir + "/unused.png"));
        for (QWidget* widget : {static_cast<QWidget*>(&chip), static_cast<QWidget*>(&thumb)}) {
            widget->resize(200, 60);
            QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
            widget->render(&image);
        }
    }

    // What a step costs the GUI thread, from the kernel's account of this thread: the processor
    // time it used (its own work, such as decoding), and its wall time less the time it sat
    // ready in the run queue (work plus waits for a file or a pipe). The suite runs in parallel
    // on a busy machine, so waiting for a processor is not counted; the waits that remain are
    // page faults and locks, which get a looser bound.
    QElapsedTimer clock;
    qint64 longest = 0;
    qint64 longestHeld = 0;
    QString longestStep;
    auto timed = [&](const QString& name, const std::function<void()>& step) {
        const SchedStat before = schedStat();
        clock.restart();
        step();
        const SchedStat after = schedStat();
        const qint64 cpu = (after.cpuNs - before.cpuNs) / 1000000;
        const qint64 held = (clock.nsecsElapsed() - (after.queuedNs - before.queuedNs)) / 1000000;
        longestHeld = std::max(longestHeld, held);
        if (cpu > longest) {
            longest = cpu;
            longestStep = name;
        }
    };

    QWidget host;
    host.resize(360, 600);
    auto* column = new QVBoxLayout(&host);
    LinkChipRow* first = nullptr;
    LinkChipRow* second = nullptr;
    timed(QStringLiteral("building the rows"), [&] {
        first = new LinkChipRow(text1, false, &host);
        second = new LinkChipRow(text2, false, &host);
        column->addWidget(first);
        column->addWidget(second);
    });
    {
        // Lays out and draws the rows once before they are shown (which starts the reads), so
        // the first drawing's one-time costs stay out of the measure.
        QImage warm(host.size(), QImage::Format_ARGB32_Premultiplied);
        host.render(&warm);
    }
    timed(QStringLiteral("showing the rows"), [&] { host.show(); });
    ASSERT_EQ(first->thumbnails().size(), 2u);
    ASSERT_EQ(second->thumbnails().size(), 2u);
    std::vector<ImageThumb*> thumbs{
        first->thumbnails()[0], first->thumbnails()[1], second->thumbnails()[0], second->thumbnails()[1]};

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto loading = [&] {
        return std::any_of(thumbs.begin(), thumbs.end(), [](ImageThumb* thumb) { return thumb->isLoading(); });
    };
    while (loading() && std::chrono::steady_clock::now() < deadline) {
        timed(QStringLiteral("handling events"), [] { QCoreApplication::processEvents(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(loading());
    EXPECT_LT(longest, 50) << "the GUI thread worked " << longest << " ms " << longestStep.toStdString();
    EXPECT_LT(longestHeld, 500) << "the GUI thread waited " << longestHeld << " ms";

    EXPECT_TRUE(thumbs[0]->image().isNull()); // the pipe
    EXPECT_TRUE(thumbs[1]->image().isNull()); // the folder
    EXPECT_TRUE(thumbs[2]->image().isNull()); // 20,000 × 20,000 is over the limit
    ASSERT_FALSE(thumbs[3]->image().isNull());
    EXPECT_LE(thumbs[3]->image().height(), int(ImageThumb::kMaxHeight * host.devicePixelRatioF()));
    EXPECT_EQ(thumbs[0]->heightForWidth(300), int(ImageThumb::kPlaceholderHeight));
    EXPECT_EQ(thumbs[3]->heightForWidth(160), 120);
    EXPECT_EQ(thumbs[3]->heightForWidth(400), 150);
}

TEST_F(ImageThumbTest, AThumbnailIsAsTallAsItsPictureAtTheWidthGiven)
{
    // A column sized by its hint, as the panel and the previews are: the thumbnail gets the
    // offered width and the height of the picture fitted to it, at most 150.
    // A picture that fills the full height at that width is right at the first pass (previews
    // take one); a wide strip asks again, as the panel takes a new hint when asked.
    const struct
    {
        QSize picture;
        int height;
        bool atOnce;
    } cases[] = {
        {{640, 360}, 150, true},
        {{400, 300}, 150, true},
        {{4000, 500}, 44, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.picture.width() << "x" << c.picture.height());
        QWidget host;
        host.setFixedWidth(380);
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(6);
        auto* thumb = new ImageThumb(QUrl::fromLocalFile(small), &host);
        QImage picture(c.picture, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        thumb->setImage(picture);
        column->addWidget(thumb);
        auto* below = new QWidget(&host);
        below->setFixedHeight(20);
        column->addWidget(below);

        host.resize(380, host.sizeHint().height());
        host.show();
        QCoreApplication::processEvents();
        if (c.atOnce) {
            EXPECT_EQ(thumb->geometry(), QRect(16, 16, 348, c.height));
        }
        EXPECT_EQ(thumb->sizeHint().height(), c.height) << "asks for the height it is shown at";
        host.resize(380, host.sizeHint().height());
        QCoreApplication::processEvents();
        EXPECT_EQ(thumb->geometry(), QRect(16, 16, 348, c.height));
    }

    // The picture fills the height and starts at the leading edge; its corners are cut round.
    ImageThumb thumb(QUrl::fromLocalFile(small));
    QImage picture(640, 360, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    thumb.setImage(picture);
    thumb.resize(348, 150);
    QImage shown(thumb.size(), QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    thumb.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(QColor(shown.pixel(262, 75)), QColor(Qt::red));
    EXPECT_EQ(QColor(shown.pixel(5, 75)), QColor(Qt::red));
    EXPECT_EQ(qAlpha(shown.pixel(280, 75)), 0) << "nothing beyond the picture";
    EXPECT_LT(qRed(shown.pixel(1, 1)), 128) << "a rounded corner";
}

TEST_F(ImageThumbTest, AThumbnailGoneBeforeItsImageIsLeftAlone)
{
    for (int i = 0; i < 20; ++i) {
        auto* thumb = new ImageThumb(QUrl::fromLocalFile(small));
        thumb->show();
        delete thumb;
    }
    // One started last and kept: once its image is in, the loads of those gone before it have
    // ended and handed their images back too.
    ImageThumb kept(QUrl::fromLocalFile(small));
    kept.show();
    ASSERT_TRUE(spinUntil([&] { return !kept.isLoading() && !kept.image().isNull(); }));
    QThreadPool::globalInstance()->waitForDone(5000);
    QCoreApplication::processEvents();
    EXPECT_EQ(kept.image().pixelColor(0, 0), QColor(30, 120, 200)) << "the file's own picture";
}

TEST_F(ImageThumbTest, PressingOpensTheFile)
{
    RecordingUrlOpener opener;
    UrlOpener::setShared(&opener);
    ImageThumb thumb(QUrl::fromLocalFile(small));
    thumb.resize(200, 60);
    EXPECT_EQ(corvelle::testing::shownToolTip(thumb.toolTip()), small);
    thumb.click();
    UrlOpener::setShared(nullptr);
    EXPECT_EQ(opener.opened(), QList<QUrl>{QUrl::fromLocalFile(small)});
}

TEST_F(ImageThumbTest, RowShowsNothingWithoutLinksAndNoChipsForImagesOnly)
{
    LinkChipRow none(std::nullopt, false);
    EXPECT_TRUE(none.findChildren<QWidget*>().isEmpty());
    EXPECT_TRUE(none.sizeHint().isEmpty() || none.sizeHint() == QSize(0, 0));

    const QString text = QStringLiteral("https://example.com %1 %2").arg(small, dir + "/folder.png");
    LinkChipRow all(text, false);
    EXPECT_EQ(all.thumbnails().size(), 2u);
    EXPECT_EQ(all.findChildren<QWidget*>(QStringLiteral("linkChip")).size(), 1);
    LinkChipRow images(text, true);
    EXPECT_EQ(images.thumbnails().size(), 2u);
    EXPECT_TRUE(images.findChildren<QWidget*>(QStringLiteral("linkChip")).isEmpty());

    // Files that appear later are found when the row looks again.
    const QString later = dir + "/later.pdf";
    LinkChipRow row(later, false);
    EXPECT_TRUE(row.findChildren<QWidget*>(QStringLiteral("linkChip")).isEmpty());
    QFile(later).open(QIODevice::WriteOnly);
    row.refresh();
    EXPECT_EQ(row.findChildren<QWidget*>(QStringLiteral("linkChip")).size(), 1);
}

TEST_F(ImageThumbTest, AnEmptyRowTakesNoRoomInItsColumn)
{
    // In a column with spacing, a row with nothing to show adds neither height nor spacing; one
    // with a link adds its height and one spacing.
    for (const bool withLink : {false, true}) {
        SCOPED_TRACE(withLink);
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto* above = new QWidget(&host);
        above->setFixedHeight(20);
        column->addWidget(above);
        auto* row = new LinkChipRow(
            withLink ? std::optional<QString>(QStringLiteral("https://example.com")) : std::nullopt, false, &host);
        column->addWidget(row);
        host.show();
        column->activate();
        EXPECT_EQ(host.sizeHint().height(), withLink ? 20 + 6 + row->sizeHint().height() : 20);
        EXPECT_EQ(row->isVisible(), withLink);
    }
}

} // namespace
