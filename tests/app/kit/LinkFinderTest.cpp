/*
 * Tests for finding web links and existing file paths in free text, labelling them, splitting them
 * into thumbnails and chips, and the chip's globe, colours and click. The fixture fills a
 * temporary home with empty files of many extensions, plus a folder named like an image, so path
 * detection can be checked against what is on disk; found() turns each result into "file:" plus
 * the file name, or the web URL's text. One test times the finder on a text and one eight times
 * longer to keep its cost linear, and the chip test swaps in a recording URL opener for the click.
 */
#include "app/kit/LinkFinder.h"

#include "app/kit/LinkChip.h"
#include "app/kit/LinkPartition.h"
#include "platform/RecordingUrlOpener.h"
#include "support/AppTestSupport.h"
#include "support/LinearTime.h"
#include "support/ShownToolTip.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

class LinkFinderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = QString::fromStdString(home.path().string());
        // Opening for writing creates each file empty; the names cover every accepted extension,
        // an upper-case one, a text file, and x.png for the partition test.
        for (const char* name : {"report.html",
                                 "page.htm",
                                 "doc.pdf",
                                 "a.png",
                                 "b.jpg",
                                 "c.jpeg",
                                 "d.gif",
                                 "e.webp",
                                 "f.svg",
                                 "Shot.PNG",
                                 "notes.txt",
                                 "x.png"})
            QFile(dir + "/" + name).open(QIODevice::WriteOnly);
        // A folder with an image's extension, showing that existence on disk, not being a file,
        // lets a path through.
        std::filesystem::create_directory(home.path() / "folder.png");
    }
    QString at(const char* name) const
    {
        return dir + "/" + name;
    }
    // File results are reduced to the name because the temporary folder differs on each run.
    QStringList found(const QString& text, int max = 3) const
    {
        QStringList result;
        for (const QUrl& url : LinkFinder::links(text, max))
            result << (url.isLocalFile() ? QStringLiteral("file:") + QFileInfo(url.toLocalFile()).fileName()
                                         : url.toString());
        return result;
    }
    TempHome home;
    QString dir;
};

TEST_F(LinkFinderTest, LinksTable)
{
    struct Case
    {
        QString text;
        int max;
        QStringList expected;
    };
    // Read from the rows: repeats count once; mailto and ftp are not offered; with max 3 the
    // fourth web link and the file after it are dropped; the scheme and host are lower-cased but
    // the path keeps "A"; a path glued to a word is not taken; Shot.PNG (upper-case extension),
    // notes.txt and a missing file are refused; "a.pngx" still yields a.png; a max of 0 or below
    // yields nothing; with max 2 the web link takes the first place.
    const Case cases[] = {
        {QString(), 3, {}},
        {QStringLiteral("see https://example.com/a twice: https://example.com/a"), 3, {"https://example.com/a"}},
        {QStringLiteral("mail me at mailto:me@example.com or ftp://example.com/x"), 3, {}},
        {QStringLiteral("https://a.example https://b.example http://c.example https://d.example ") + at("a.png"),
         3,
         {"https://a.example", "https://b.example", "http://c.example"}},
        // Trailing punctuation belongs to the sentence, brackets only when the link opened them.
        {QStringLiteral("Done (see https://example.com/docs). Also https://en.wikipedia.org/wiki/Foo_(bar), ok?"),
         3,
         {"https://example.com/docs", "https://en.wikipedia.org/wiki/Foo_(bar)"}},
        {QStringLiteral("\"https://example.com/q?x=1&y=2\" and <https://example.com:3000/p>"),
         3,
         {"https://example.com/q?x=1&y=2", "https://example.com:3000/p"}},
        {QStringLiteral("HTTPS://Example.com/A"), 3, {"https://example.com/A"}},
        {QStringLiteral("https:// nothing and http://"), 3, {}},
        // Web links first, whatever their order in the text.
        {QStringLiteral("open ") + at("report.html") + QStringLiteral(" then https://example.com"),
         3,
         {"https://example.com", "file:report.html"}},
        {QStringLiteral("x") + at("report.html"), 3, {}},
        {QStringLiteral("(") + at("report.html") + QStringLiteral(")"), 3, {"file:report.html"}},
        {QStringLiteral("`") + at("doc.pdf") + QStringLiteral("` '") + at("page.htm") + QStringLiteral("'"),
         3,
         {"file:doc.pdf", "file:page.htm"}},
        {at("Shot.PNG") + QStringLiteral(" ") + at("notes.txt") + QStringLiteral(" ") + at("missing.png"), 3, {}},
        // Nothing is required after the extension.
        {at("a.pngx"), 3, {"file:a.png"}},
        {at("b.jpg") + " " + at("c.jpeg") + " " + at("d.gif") + " " + at("e.webp") + " " + at("f.svg"),
         5,
         {"file:b.jpg", "file:c.jpeg", "file:d.gif", "file:e.webp", "file:f.svg"}},
        {at("a.png") + " " + at("a.png"), 3, {"file:a.png"}},
        // A folder exists too: it is a link; the thumbnail refuses it later.
        {at("folder.png"), 3, {"file:folder.png"}},
        {QStringLiteral("https://example.com ") + at("a.png"), 0, {}},
        {QStringLiteral("https://example.com ") + at("a.png"), -2, {}},
        {QStringLiteral("https://example.com ") + at("a.png") + " " + at("b.jpg"),
         2,
         {"https://example.com", "file:a.png"}},
        // Closing brackets the link did not open, however many, belong to the sentence.
        {QStringLiteral("curl https://example.com/") + QStringLiteral(")").repeated(3000), 3, {"https://example.com/"}},
        {QStringLiteral("https://example.com/(a)]]}}."), 3, {"https://example.com/(a)"}},
        // A text longer than any address is not a link, nor what follows it in the same word.
        {QStringLiteral("https://example.com/") + QStringLiteral("a").repeated(LinkFinder::kMaxLinkLength), 3, {}},
        {QStringLiteral("https://example.com/") + QStringLiteral("a").repeated(LinkFinder::kMaxLinkLength - 20),
         3,
         {QStringLiteral("https://example.com/") + QStringLiteral("a").repeated(LinkFinder::kMaxLinkLength - 20)}},
        // The file system would read a path only up to a NUL, and a file URL would read "//" as
        // its host: neither is offered.
        {QStringLiteral("///") + QChar(0) + QStringLiteral("x.png"), 3, {}},
        {at("a.png") + QChar(0) + QStringLiteral(".png"), 3, {}},
        {QStringLiteral("/") + at("a.png"), 3, {}},
        {QStringLiteral("https://example.com/a") + QChar(0) + QStringLiteral("b"), 3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(found(c.text, c.max), c.expected);
    }
    // No text at all behaves like an empty one.
    EXPECT_TRUE(LinkFinder::links(std::nullopt, 3).empty());
}

TEST_F(LinkFinderTest, TimeGrowsLinearlyWithTheText)
{
    struct Case
    {
        const char* name;
        std::function<QString(int)> text;
    };
    const auto repeated = [](QString piece) { return [piece](int n) { return piece.repeated(n); }; };
    // Pieces numbered one after another, `size` characters in all.
    const auto numbered = [](const QString& pattern, int size) {
        QString text;
        // Appends whole pieces until the size is reached, so the text may run past size by part of
        // one piece.
        for (int i = 0; text.size() < size; ++i)
            text += pattern.arg(i);
        return text;
    };
    // Each shape invites rescanning: trailing closers or punctuation, one unbroken word, schemes
    // run together, slash after slash, paths to missing files, and brackets opened before paths.
    const Case cases[] = {
        {"closing brackets after a link",
         [](int n) { return QStringLiteral("curl https://example.com/") + QStringLiteral(")").repeated(n); }},
        {"sentence punctuation after a link",
         [](int n) { return QStringLiteral("https://example.com/") + QStringLiteral(".,;)]").repeated(n / 5); }},
        {"one word without spaces", repeated(QStringLiteral("x"))},
        {"addresses run together", repeated(QStringLiteral("http://a"))},
        {"many different links", [numbered](int n) { return numbered(QStringLiteral("https://e.x/%1) "), n); }},
        {"a path without an extension",
         [](int n) { return QStringLiteral(" /") + QStringLiteral("a/").repeated(n / 2); }},
        {"paths with missing files", [numbered](int n) { return numbered(QStringLiteral(" /nowhere/%1.png"), n); }},
        {"opening brackets before paths", [numbered](int n) { return numbered(QStringLiteral("(/%1.png"), n); }},
    };
    constexpr int kSmall = 8'000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString small = c.text(kSmall);
        const QString large = c.text(kSmall * 8);
        const auto [smallTime, largeTime] =
            corvelle::testing::growthTimes([&] { LinkFinder::links(small, 3); }, [&] { LinkFinder::links(large, 3); });
        // The small time is floored at 1 ms so a near-zero first run cannot turn noise into a
        // failing ratio.
        EXPECT_LT(largeTime, std::max(smallTime, 1.0) * corvelle::testing::kLinearGrowthLimit)
            << smallTime << " ms, then " << largeTime << " ms";
    }
}

TEST_F(LinkFinderTest, Labels)
{
    struct Case
    {
        QUrl url;
        QString expected;
    };
    // A file shows its name and a web link its host, with the port when one is given; an IPv6 host
    // loses its brackets, giving "::1:8443".
    const Case cases[] = {
        {QUrl::fromLocalFile(QStringLiteral("/tmp/report.html")), QStringLiteral("report.html")},
        {QUrl(QStringLiteral("https://example.com/a/b?c")), QStringLiteral("example.com")},
        {QUrl(QStringLiteral("http://localhost:3000/")), QStringLiteral("localhost:3000")},
        {QUrl(QStringLiteral("https://[::1]:8443/x")), QStringLiteral("::1:8443")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        EXPECT_EQ(LinkFinder::label(c.url), c.expected);
    }
}

TEST_F(LinkFinderTest, PartitionTable)
{
    const QUrl a = QUrl::fromLocalFile(at("a.png"));
    const QUrl b = QUrl::fromLocalFile(at("b.jpg"));
    const QUrl c = QUrl::fromLocalFile(at("x.png"));
    const QUrl upper = QUrl::fromLocalFile(QStringLiteral("/tmp/UP.WEBP"));
    const QUrl svg = QUrl::fromLocalFile(at("f.svg"));
    const QUrl web = QUrl(QStringLiteral("https://example.com/pic.png"));
    struct Case
    {
        std::vector<QUrl> links;
        bool imagesOnly;
        std::vector<QUrl> thumbnails;
        std::vector<QUrl> chips;
    };
    // Raster images become thumbnails, while web links and the SVG become chips unless imagesOnly
    // drops chips; of a, b and x.png only the first two come out, with no chip for the third.
    // UP.WEBP is taken although its extension is upper case, unlike Shot.PNG in the finder table.
    const Case cases[] = {
        {{}, false, {}, {}},
        {{a, b, c}, false, {a, b}, {}},
        {{a, b, c}, true, {a, b}, {}},
        {{web, svg, a}, false, {a}, {web, svg}},
        {{web, svg, a}, true, {a}, {}},
        {{upper}, false, {upper}, {}},
    };
    int index = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(index++);
        const LinkPartition partition = LinkPartition::of(k.links, k.imagesOnly);
        EXPECT_EQ(partition.thumbnails, k.thumbnails);
        EXPECT_EQ(partition.chips, k.chips);
        EXPECT_EQ(partition.empty(), k.thumbnails.empty() && k.chips.empty());
    }
}

TEST_F(LinkFinderTest, GlobeAlternatesEveryHalfSecond)
{
    struct Case
    {
        double seconds;
        int frame;
    };
    // Frames switch every half second: 0.5 to 0.99 gives 1, 1.0 starts over at 0, 1000.75 lies in
    // an odd half-second and gives 1, -0.25 also gives 1, and NaN falls back to 0.
    for (const Case& c : {Case{0.0, 0},
                          Case{0.49, 0},
                          Case{0.5, 1},
                          Case{0.99, 1},
                          Case{1.0, 0},
                          Case{1000.75, 1},
                          Case{-0.25, 1},
                          Case{std::numeric_limits<double>::quiet_NaN(), 0}}) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(LinkChip::globeFrame(c.seconds), c.frame);
    }
    // The two frames differ in their second row, so the globe visibly changes.
    EXPECT_STREQ(LinkChip::globeRows(0)[1], "o.o.o");
    EXPECT_STREQ(LinkChip::globeRows(1)[1], "o..oo");
}

TEST_F(LinkFinderTest, ChipColoursAndOpening)
{
    // Hovering only raises the fill's alpha from 0.8 to 1.0 and the border's from 0.25 to 0.5; the
    // ink and fill colours stay put.
    const LinkChip::Look idle = LinkChip::look(false);
    const LinkChip::Look hovered = LinkChip::look(true);
    EXPECT_EQ(idle.ink, QColor(138, 195, 240));
    EXPECT_NEAR(idle.fill.alphaF(), 0.8, 0.005);
    EXPECT_NEAR(hovered.fill.alphaF(), 1.0, 0.005);
    EXPECT_EQ(idle.fill.rgb(), QColor(20, 40, 58).rgb());
    EXPECT_NEAR(idle.border.alphaF(), 0.25, 0.005);
    EXPECT_NEAR(hovered.border.alphaF(), 0.5, 0.005);

    RecordingUrlOpener opener;
    // The chip opens through the shared opener, so a recording one catches the click; it is unset
    // before the expectation since it is a local that ends with the test.
    UrlOpener::setShared(&opener);
    const QUrl link(QStringLiteral("https://example.com:3000/x"));
    LinkChip chip(link);
    // The tool tip shows the whole URL, where the label would show only "example.com:3000".
    EXPECT_EQ(corvelle::testing::shownToolTip(chip.toolTip()), link.toString());
    chip.resize(chip.sizeHint());
    chip.click();
    UrlOpener::setShared(nullptr);
    EXPECT_EQ(opener.opened(), QList<QUrl>{link});
}

} // namespace
