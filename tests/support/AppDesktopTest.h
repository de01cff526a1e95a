#pragma once

#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRect>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <initializer_list>

namespace corvelle::testing
{

/// A fixture for tests of the built application on a private desktop with a window manager: a
/// temporary folder as its sandbox, the environment that starts it there, and the questions the
/// tests ask of the desktop.
class AppDesktopTest : public ::testing::Test
{
protected:
    /// Starts the desktop when every one of `tools` is installed (the test is skipped otherwise)
    /// and prepares `m_env` with `settingsJson` as the stored settings. Call it from SetUp and
    /// return when the test was skipped or failed.
    void startDesktop(std::initializer_list<const char*> tools,
                      const QByteArray& settingsJson,
                      int width = 1280,
                      int height = 800)
    {
        ASSERT_TRUE(m_dir.isValid());
        for (const char* tool : tools) {
            if (QStandardPaths::findExecutable(QString::fromUtf8(tool)).isEmpty())
                GTEST_SKIP() << "needs " << tool;
        }
        if (!m_desktop.start({.windowManager = true, .width = width, .height = height}))
            GTEST_SKIP() << m_desktop.error().toStdString();
        m_env = m_desktop.appEnvironment(m_dir.path(), settingsJson);
        ASSERT_FALSE(m_env.isEmpty());
    }

    QString path(const char* name) const
    {
        return m_dir.filePath(QString::fromUtf8(name));
    }
    QString xdotool(const QStringList& arguments) const
    {
        return m_desktop.run(QStringLiteral("xdotool"), arguments).trimmed();
    }
    QRect geometry(const QString& window) const
    {
        return m_desktop.windowGeometry(window);
    }

    /// A screenshot of the whole screen, kept in the test's folder (and copied to
    /// $CORVELLE_SCREENSHOT_DIR when set, for a person to look at).
    void screenshot(const QString& name) const
    {
        const QString file = m_dir.filePath(name);
        m_desktop.run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), file}, 20000);
        EXPECT_GT(QFileInfo(file).size(), 0) << name.toStdString();
        const QString keep = qEnvironmentVariable("CORVELLE_SCREENSHOT_DIR");
        if (!keep.isEmpty()) {
            QFile::remove(keep + QLatin1Char('/') + name);
            QFile::copy(file, keep + QLatin1Char('/') + name);
        }
    }

    QTemporaryDir m_dir;
    XDesktop m_desktop;
    QProcessEnvironment m_env;
};

} // namespace corvelle::testing
