// On a real X server the Shortcuts pane says where global shortcuts work: everywhere when the
// server offers RECORD, only while the panel has focus when it does not, and neither row offers a
// button (there is nothing to grant on this desktop).
#include "app/settings/SettingRow.h"
#include "app/settings/ShortcutsPane.h"
#include "support/AppTestSupport.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

#include <cstdio>

using corvelle::testing::XDesktop;

namespace
{

// The pane is built in a child copy of this program on the private X display, since the test
// program itself runs without one.
constexpr const char* kChildTest = "GlobalShortcutsRowChild.DISABLED_PrintsTheRow";

} // namespace

TEST(GlobalShortcutsRowChild, DISABLED_PrintsTheRow)
{
    corvelle::testing::TempHome home;
    corvelle::ShortcutsPane pane;
    corvelle::SettingRow* row = pane.accessibilityRow();
    std::printf("platform %s\n", qPrintable(QGuiApplication::platformName()));
    std::printf("caption %s\n", qPrintable(row->caption()->text()));
    std::printf("buttons %d\n", int(row->findChildren<QPushButton*>().size()));
    std::fflush(stdout);
}

TEST(GlobalShortcutsRowDesktop, SaysWhatThisXServerAllows)
{
    struct Case
    {
        const char* name;
        QStringList serverArguments;
        const char* caption;
    };
    const Case cases[] = {
        {"with RECORD", {}, "Work in every application"},
        {"without RECORD",
         {QStringLiteral("-extension"), QStringLiteral("RECORD")},
         "Work only while the panel has focus"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XDesktop desktop;
        desktop.setServerArguments(c.serverArguments);
        if (!desktop.start({}))
            GTEST_SKIP() << desktop.error().toStdString();
        QProcess* child = desktop.startProgram(QCoreApplication::applicationFilePath(),
                                               {QStringLiteral("--gtest_also_run_disabled_tests"),
                                                QStringLiteral("--gtest_filter=") + QString::fromUtf8(kChildTest)});
        ASSERT_TRUE(child);
        ASSERT_TRUE(child->waitForFinished(120000));
        const QString output = QString::fromUtf8(child->readAllStandardOutput());
        EXPECT_EQ(child->exitCode(), 0) << output.toStdString() << child->readAllStandardError().toStdString();
        EXPECT_TRUE(output.contains(QLatin1String("platform xcb"))) << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String("caption ") + QLatin1String(c.caption))) << output.toStdString();
        EXPECT_TRUE(output.contains(QLatin1String("buttons 0"))) << output.toStdString();
    }
}
