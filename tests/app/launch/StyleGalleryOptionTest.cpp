// The built application run with "--export-style-gallery <file>": it draws the gallery without a
// display, leaves the user's files and any running instance alone, and exits.
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include <filesystem>

using namespace corvelle;
namespace fs = std::filesystem;

namespace
{

// The executable under test; each run starts it as a separate process with its own environment.
const QString kApp = QStringLiteral(CORVELLE_MACOS_DIR "/Corvelle");

// The result of one run; status stays -1 when the program timed out or did not exit normally, so a
// check for 0 or 1 then fails.
struct Outcome
{
    int status = -1;
    QString errors;
};

class StyleGalleryOptionTest : public ::testing::Test
{
protected:
    // The home is created empty so a test can check it stays empty; the XDG base directory spec
    // asks that the runtime folder be open to its owner only.
    void SetUp() override
    {
        fs::create_directories(home());
        fs::create_directories(m_dir.path() / "runtime");
        fs::permissions(m_dir.path() / "runtime", fs::perms::owner_all);
    }

    fs::path home() const
    {
        return m_dir.path() / "home";
    }
    // A name inside the test's temporary folder, e.g. "g.png" gives <temp>/g.png.
    QString path(const std::string& name) const
    {
        return QString::fromStdString((m_dir.path() / name).string());
    }

    // No display and no platform chosen: the program has to pick the offscreen one itself.
    Outcome run(const QStringList& arguments) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_CONFIG_HOME"})
            env.remove(QString::fromLatin1(name));
        // With XDG_CONFIG_HOME removed, settings fall back under HOME, so anything the program
        // wrote would land where the test can see it.
        env.insert(QStringLiteral("HOME"), QString::fromStdString(home().string()));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path("runtime"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(kApp, arguments);
        // A run still going after two minutes is killed and reaped, and the default Outcome
        // (status -1, no errors) is returned.
        if (!process.waitForFinished(120'000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        const QString errors = QString::fromLocal8Bit(process.readAllStandardError());
        // After a crash the exit code means nothing, so it is reported as -1.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, errors};
    }

    corvelle::testing::ScopedTempDir m_dir{"cv-gallery-option"};
};

TEST_F(StyleGalleryOptionTest, WritesTheGalleryWithoutADisplayAndTouchesNothingElse)
{
    const QString target = path("g.png");
    const Outcome result = run({QStringLiteral("--export-style-gallery"), target});
    ASSERT_EQ(result.status, 0) << result.errors.toStdString();
    QImage image;
    ASSERT_TRUE(image.load(target, "PNG"));
    // The width is checked exactly, the height only from below.
    EXPECT_EQ(image.width(), 1492);
    EXPECT_GT(image.height(), 1000);
    // No application started: no settings, no data folders, no instance file in the home.
    EXPECT_TRUE(fs::is_empty(home()));
}

TEST_F(StyleGalleryOptionTest, AFailedWriteSaysWhyExitsOneAndLeavesNoFile)
{
    // The folder "absent" is never made, so the write has to fail.
    const fs::path missing = m_dir.path() / "absent" / "g.png";
    const Outcome result = run({QStringLiteral("--export-style-gallery"), QString::fromStdString(missing.string())});
    EXPECT_EQ(result.status, 1);
    // Other output may come first on standard error, so the message is accepted at the start or at
    // the start of any later line.
    EXPECT_TRUE(result.errors.contains(QStringLiteral("\nCould not export style gallery: "))
                || result.errors.startsWith(QStringLiteral("Could not export style gallery: ")))
        << result.errors.toStdString();
    EXPECT_TRUE(result.errors.endsWith(QLatin1Char('\n')));
    // The program must not create the missing folder to make the write succeed.
    EXPECT_FALSE(fs::exists(missing.parent_path()));
}

} // namespace
