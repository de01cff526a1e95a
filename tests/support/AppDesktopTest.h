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
#include <utility>
#include <vector>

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
        // Every application a desktop test starts watches its GUI thread; `expectNoStall` reads
        // what it found.
        m_env.insert(QStringLiteral("CORVELLE_STALL_MS"), QString::number(kStallLogMs));
        m_env.insert(QStringLiteral("CORVELLE_STALL_LOG"), stallLog());
    }

    /// Stalls shorter than this are not logged.
    static constexpr int kStallLogMs = 50;
    /// The longest GUI-thread stall a desktop test accepts. 100 ms in a plain build; a build under
    /// AddressSanitizer runs the same code several times slower and shares two loaded cores with
    /// Xvfb, the window manager and the test, so there it is 500 ms: still far below the seconds a
    /// file, process or X scan on the GUI thread costs, which is what the check is for.
#if defined(__SANITIZE_ADDRESS__)
    static constexpr int kStallLimitMs = 500;
#else
    static constexpr int kStallLimitMs = 100;
#endif

    QString stallLog() const
    {
        return m_dir.filePath(QStringLiteral("stalls.log"));
    }
    /// The stalls the applications logged so far: milliseconds and what ran.
    std::vector<std::pair<int, QString>> stalls() const
    {
        std::vector<std::pair<int, QString>> found;
        QFile file(stallLog());
        if (!file.open(QIODevice::ReadOnly))
            return found;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const int tab = line.indexOf('\t');
            if (tab > 0)
                found.emplace_back(line.left(tab).toInt(), QString::fromUtf8(line.mid(tab + 1)));
        }
        return found;
    }
    /// Fails the test for each logged stall over `limitMs`, saying what ran in it.
    void expectNoStallOver(int limitMs = kStallLimitMs) const
    {
        for (const auto& [ms, what] : stalls())
            EXPECT_LE(ms, limitMs) << "the GUI thread stalled " << ms << " ms in " << what.toStdString();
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
