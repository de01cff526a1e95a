/*
 * Tests XdgAppCatalog and RecordingUrlOpener. parseIcon is checked on desktop-entry texts: an
 * empty QString means the entry has no icon, and nullopt means it is not a usable entry at all. A
 * catalog built on two data folders in order is then asked for entries by id and for their icons.
 * These come from a hicolor theme folder, an absolute path, a size-suffixed pixmap and a named
 * pipe. Each lookup runs under a time bound, since reading the pipe could block. The opener test
 * checks which URL schemes and hosts get opened and recorded.
 */
#include "platform/XdgAppCatalog.h"

#include "platform/RecordingUrlOpener.h"
#include "support/Deadline.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>

#include <sys/stat.h>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

// Makes any missing parent folders first. An ASSERT here returns only from this helper, so the
// caller carries on with the file missing.
void write(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(XdgAppCatalogTest, ParseIconTable)
{
    struct Case
    {
        const char* entry;
        std::optional<QString> icon;
    };
    // The cases show the rules. Spaces around key and value are trimmed, so "Icon = kitty " gives
    // kitty. Icon[de] is a different key from Icon. Only the Desktop Entry group counts, and a key
    // outside any group gives nullopt. Hidden=true or an empty text also gives nullopt.
    const Case cases[] = {
        {"[Desktop Entry]\nName=XTerm\nIcon=mini.xterm\n", QStringLiteral("mini.xterm")},
        {"# comment\n[Desktop Entry]\nIcon = kitty \n", QStringLiteral("kitty")},
        {"[Desktop Entry]\nName=X\n", QString()},
        {"[Desktop Entry]\nIcon=x\nHidden=true\n", std::nullopt},
        {"[Desktop Entry]\nIcon=real\n[Desktop Action new]\nIcon=other\n", QStringLiteral("real")},
        {"[Desktop Entry]\nIcon[de]=lokal\nIcon=/opt/app/icon.png\n", QStringLiteral("/opt/app/icon.png")},
        {"Icon=orphan\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(XdgAppCatalog::parseIcon(QString::fromUtf8(c.entry)), c.icon);
    }
}

TEST(XdgAppCatalogTest, FindsEntriesAndIconsInTheDataDirs)
{
    ScopedTempHome home("cv-catalog");
    const QString first = QString::fromStdString((home.path() / "first").string());
    const QString second = QString::fromStdString((home.path() / "second").string());
    // Both folders hold shadowed.desktop. The test expects it not found, so the first folder's
    // hidden copy wins over the visible one in the second.
    write(first + "/applications/shadowed.desktop", "[Desktop Entry]\nIcon=a\nHidden=true\n");
    write(second + "/applications/shadowed.desktop", "[Desktop Entry]\nIcon=b\n");
    write(second + "/applications/kitty.desktop", "[Desktop Entry]\nIcon=kitty-icon\n");
    write(second + "/applications/absolute.desktop",
          QByteArray("[Desktop Entry]\nIcon=") + (second + "/own.png").toUtf8() + "\n");
    write(second + "/applications/pipe.desktop",
          QByteArray("[Desktop Entry]\nIcon=") + (second + "/pipe.png").toUtf8() + "\n");
    // Only pixmaps/old.term_32x32.xpm exists for old.term, yet an icon is expected, so a pixmap
    // with a size suffix must be matched.
    write(second + "/applications/sized.desktop", "[Desktop Entry]\nIcon=old.term\n");
    // The entry itself is valid and must be found even though its icon resolves to nothing.
    write(second + "/applications/noicon.desktop", "[Desktop Entry]\nIcon=nowhere-to-be-found\n");
    QImage picture(48, 48, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    QDir().mkpath(second + "/icons/hicolor/48x48/apps");
    QDir().mkpath(second + "/pixmaps");
    ASSERT_TRUE(picture.save(second + "/icons/hicolor/48x48/apps/kitty-icon.png"));
    ASSERT_TRUE(picture.save(second + "/own.png"));
    ASSERT_TRUE(picture.save(second + "/pixmaps/old.term_32x32.xpm", "XPM"));
    // A FIFO under an image name; opening it for reading blocks without a writer. The pipe case
    // expects no icon, within the time bound below.
    ASSERT_EQ(::mkfifo((second + "/pipe.png").toLocal8Bit().constData(), 0600), 0);

    XdgAppCatalog catalog({first, second});
    struct Case
    {
        QString id;
        bool found;
        bool icon;
    };
    // The traversal id names an existing entry file but must still not be found, nor may an id
    // with a leading dot or an empty one.
    const Case cases[] = {
        {QStringLiteral("shadowed"), false, false},
        {QStringLiteral("kitty"), true, true},
        {QStringLiteral("absolute"), true, true},
        {QStringLiteral("pipe"), true, false},
        {QStringLiteral("sized"), true, true},
        {QStringLiteral("noicon"), true, false},
        {QStringLiteral("missing"), false, false},
        {QStringLiteral("../second/applications/kitty"), false, false},
        {QStringLiteral(".hidden"), false, false},
        {QString(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        std::optional<AppEntry> entry;
        QIcon icon;
        ASSERT_TRUE(endsWithin(std::chrono::seconds(5),
                               [&] {
                                   entry = catalog.application(c.id);
                                   if (entry)
                                       icon = catalog.icon(*entry);
                               },
                               {(home.path() / "second" / "pipe.png")}));
        EXPECT_EQ(entry.has_value(), c.found);
        EXPECT_EQ(!icon.isNull(), c.icon);
    }
}

TEST(XdgAppCatalogTest, FindsTheInstalledXterm)
{
    // Built with no folders, the catalog is expected to find the xterm entry installed on the
    // system and resolve its icon.
    XdgAppCatalog catalog;
    auto entry = catalog.application(QStringLiteral("debian-xterm"));
    ASSERT_TRUE(entry) << "install the xterm package";
    EXPECT_FALSE(catalog.icon(*entry).isNull());
    EXPECT_FALSE(catalog.application(QStringLiteral("no-such-terminal-here")));
}

TEST(UrlOpenerTest, OnlyWebAndLocalFileLinksAreOpened)
{
    RecordingUrlOpener opener;
    struct Case
    {
        QUrl url;
        bool opens;
    };
    // Only http or https with a host, and local files with no host, are meant to open. That makes
    // three true cases.
    const Case cases[] = {
        {QUrl(QStringLiteral("https://example.com")), true},
        {QUrl(QStringLiteral("http://example.com/a")), true},
        {QUrl::fromLocalFile(QStringLiteral("/tmp/a.html")), true},
        {QUrl(QStringLiteral("file://otherhost/tmp/a.html")), false},
        {QUrl(QStringLiteral("https:///nohost")), false},
        {QUrl(QStringLiteral("javascript:alert(1)")), false},
        {QUrl(QStringLiteral("mailto:me@example.com")), false},
        {QUrl(QStringLiteral("ssh://host")), false},
        {QUrl(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        EXPECT_EQ(opener.open(c.url), c.opens);
    }
    // The three opened cases are the only ones recorded; rejected URLs leave no trace.
    EXPECT_EQ(opener.opened().size(), 3);
}

} // namespace
