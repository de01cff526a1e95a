// Runs the cv-preview tool as a user would.
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QProcess>

using namespace corvelle::testing;

namespace
{

// Result of one tool run. exitCode stays -1 when the process crashed, was killed or did not end in
// time, so no test expecting 0, 1 or 2 can pass on a crash.
struct ToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

class CvPreviewToolTest : public ::testing::Test
{
protected:
    // Starts the tool with the given arguments, its home and config folders moved into the
    // temporary home, waits for it, and collects its exit code, standard output and standard
    // error.
    ToolRun run(const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // HOME and XDG_CONFIG_HOME point into the temporary home, so the first test can check
        // afterwards that the tool left the user's settings and home untouched.
        environment.insert("HOME", QString::fromStdString(home.path().string()));
        environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home.path() / "user-config").string()));
        // The views drawn here are checked for leaks in-process by the layout tests. In this child,
        // LeakSanitizer's scan at exit has crashed its own tracer (signal 11) on a loaded machine
        // while the tool's threads were ending, which says nothing about the pictures.
        const QString sanitizer = environment.value("ASAN_OPTIONS");
        // Appends to any options already set, with a colon between them: empty gives
        // "detect_leaks=0", and "halt_on_error=1" gives "halt_on_error=1:detect_leaks=0".
        environment.insert("ASAN_OPTIONS", sanitizer + (sanitizer.isEmpty() ? "" : ":") + "detect_leaks=0");
        process.setProcessEnvironment(environment);
        // Any relative path the tool writes to lands in the temporary home, never in the test's
        // own folder.
        process.setWorkingDirectory(QString::fromStdString(home.path().string()));
        process.start(QStringLiteral(CORVELLE_PREVIEW_TOOL), arguments);
        // The whole catalog took over four minutes at load 40; only a hang reaches this limit.
        EXPECT_TRUE(process.waitForFinished(840000)) << arguments.join(' ').toStdString();
        return ToolRun{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                       QString::fromUtf8(process.readAllStandardOutput()),
                       QString::fromUtf8(process.readAllStandardError())};
    }

    // Absolute path of `name` inside the temporary home, for output files and fixtures.
    QString path(const char* name) const
    {
        return QString::fromStdString((home.path() / name).string());
    }

    TempHome home;
};

// The share of pixels that differ from the most common colour: 0 for a blank picture.
double detail(const QImage& image)
{
    // Counts each exact RGBA value; the most frequent one is taken as the background.
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    }
    int most = 0;
    for (const int count : counts)
        most = std::max(most, count);
    const double total = double(image.width()) * image.height();
    // A 100 × 100 picture with 9,900 pixels of one colour gives 100 / 10,000 = 0.01, which the
    // first test rejects as too blank (it needs more). A zero-sized image returns 0 instead of
    // dividing by zero.
    return total > 0 ? (total - most) / total : 0;
}

} // namespace

TEST_F(CvPreviewToolTest, AllWritesEveryStateAsAPictureWithContent)
{
    // --list prints a view line, whose name is the text before the first tab, followed by that
    // view's states, each indented by two spaces.
    const ToolRun list = run({"--list"});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    QStringList expected;
    QString view;
    // Builds the file names --all must write: a header "text\t…" followed by "  classic" gives
    // "text.classic.png".
    for (const QString& line : list.out.split('\n', Qt::SkipEmptyParts)) {
        if (line.startsWith("  "))
            expected << view + "." + line.trimmed() + ".png";
        else
            view = line.section('\t', 0, 0);
    }
    // Spot-checks that the listing names these known views and states, so an empty or misparsed
    // listing cannot pass vacuously.
    for (const char* file : {"symbols.all.png",
                             "colours.all.png",
                             "text.classic.png",
                             "text.aurora.png",
                             "fonts.rounded.png",
                             "fonts.monospaced.png"})
        EXPECT_TRUE(expected.contains(file)) << file;

    const ToolRun all = run({"--all", path("out")});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    const QStringList written = QDir(path("out")).entryList({"*.png"}, QDir::Files);
    // Comparing the counts catches extra files that the per-name loop below would miss.
    EXPECT_EQ(written.size(), expected.size());
    for (const QString& file : expected) {
        SCOPED_TRACE(file.toStdString());
        const QImage image(path("out") + "/" + file);
        ASSERT_FALSE(image.isNull());
        EXPECT_GE(image.width(), 100);
        EXPECT_GE(image.height(), 100);
        // Needs more than 1% of pixels away from the dominant colour, so a picture of only
        // background fails.
        EXPECT_GT(detail(image), 0.01);
    }
    EXPECT_FALSE(QFile::exists(path("user-config") + "/Corvelle/Corvelle.json"))
        << "the user's settings stay untouched";
    EXPECT_FALSE(QFile::exists(path(".corvelle"))) << "nothing is written into the user's home";
}

TEST_F(CvPreviewToolTest, OneViewFromAStateOrAFixtureAtEitherScale)
{
    // Same view at scale 1 and scale 2; the second must be exactly twice as wide and tall.
    ASSERT_EQ(run({"shapes", "--state", "all", "-o", path("one.png")}).exitCode, 0);
    ASSERT_EQ(run({"shapes", "--scale", "2", "-o", path("two.png")}).exitCode, 0);
    const QImage one(path("one.png"));
    const QImage two(path("two.png"));
    ASSERT_FALSE(one.isNull());
    EXPECT_EQ(two.size(), one.size() * 2);

    // A fixture's settings pick the style the view draws in.
    struct Case
    {
        const char* style;
        QColor surface;
    } cases[] = {{"studio", QColor(11, 18, 21)}, {"aurora", QColor(16, 16, 27)}, {"Aurora", QColor(13, 13, 15)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        QFile fixture(path("fixture.json"));
        ASSERT_TRUE(fixture.open(QIODevice::WriteOnly));
        fixture.write(QStringLiteral("{\"settings\": {\"interfaceStyle\": \"%1\"}}").arg(c.style).toUtf8());
        fixture.close();
        const ToolRun styled = run({"text", "--fixture", path("fixture.json"), "-o", path("styled.png")});
        ASSERT_EQ(styled.exitCode, 0) << styled.err.toStdString();
        // Pixel (1, 1) is taken as the view's surface colour.
        EXPECT_EQ(QImage(path("styled.png")).pixelColor(1, 1), c.surface);
    }
}

TEST_F(CvPreviewToolTest, RefusesWhatItCannotRender)
{
    QFile broken(path("broken.json"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Truncated JSON: the fixture cannot be parsed at all.
    broken.write("{\"settings\": ");
    broken.close();
    QFile badSettings(path("bad-settings.json"));
    ASSERT_TRUE(badSettings.open(QIODevice::WriteOnly));
    // Well-formed JSON whose contentScale is an object, so the setting cannot be used.
    badSettings.write("{\"settings\": {\"contentScale\": {\"x\": 1}}}");
    badSettings.close();
    struct Case
    {
        const char* name;
        QStringList arguments;
        int exitCode;
    } cases[] = {
        {"unknown view", {"nothing", "-o", path("x.png")}, 2},
        {"unknown state", {"text", "--state", "neon", "-o", path("x.png")}, 2},
        {"scale 3", {"text", "--scale", "3", "-o", path("x.png")}, 2},
        {"broken fixture", {"text", "--fixture", path("broken.json"), "-o", path("x.png")}, 2},
        {"missing fixture", {"text", "--fixture", path("none.json"), "-o", path("x.png")}, 2},
        {"state and fixture", {"text", "--state", "classic", "--fixture", path("broken.json"), "-o", path("x.png")}, 2},
        {"unusable setting", {"text", "--fixture", path("bad-settings.json"), "-o", path("x.png")}, 1},
        {"no view", {}, 2},
    };
    // Exit code 2 is for bad arguments or unreadable fixtures, including --state and --fixture
    // together. Exit code 1 is only for a fixture that parses but holds an unusable setting.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_FALSE(result.err.isEmpty());
        // Every case targets the same x.png, and it is checked after each run, so any refused run
        // that leaves a file fails at that case.
        EXPECT_FALSE(QFile::exists(path("x.png")));
    }
}

TEST_F(CvPreviewToolTest, AllDrawsEachStyleAndTextScaleAsked)
{
    const ToolRun list = run({"--list"});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    QStringList states;
    bool inForm = false;
    // inForm records whether the last view header was question-form, so only that view's indented
    // states are collected.
    for (const QString& line : list.out.split('\n', Qt::SkipEmptyParts)) {
        if (!line.startsWith("  "))
            inForm = line.section('\t', 0, 0) == "question-form";
        else if (inForm)
            states << line.trimmed();
    }
    ASSERT_FALSE(states.isEmpty());

    // --style all with two --text-scale values draws each state once per style and scale: 3 states
    // give 3 × 4 × 2 = 24 files.
    const ToolRun all =
        run({"--all", path("looks"), "question-form", "--style", "all", "--text-scale", "1", "--text-scale", "1.6"});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    const QStringList styles = {"classic", "focus", "aurora", "studio"};
    EXPECT_EQ(QDir(path("looks")).entryList({"*.png"}, QDir::Files).size(), states.size() * styles.size() * 2);
    for (const QString& state : states) {
        for (const QString& style : styles) {
            SCOPED_TRACE((state + " " + style).toStdString());
            // Names follow view.state.style.textN.png, where N is the scale as given: "1" gives
            // text1 and "1.6" gives text1.6.
            const QImage small(path("looks") + "/question-form." + state + "." + style + ".text1.png");
            const QImage large(path("looks") + "/question-form." + state + "." + style + ".text1.6.png");
            ASSERT_FALSE(small.isNull());
            ASSERT_FALSE(large.isNull());
            // The larger text makes the form taller.
            EXPECT_GT(large.height(), small.height());
        }
        // Each style draws its own picture.
        EXPECT_NE(QImage(path("looks") + "/question-form." + state + ".classic.text1.png"),
                  QImage(path("looks") + "/question-form." + state + ".studio.text1.png"));
    }

    // Every refused case expects exit code 2 and a message on standard error. This includes a text
    // scale of 3 and repeating --style for a single picture.
    struct Case
    {
        const char* name;
        QStringList arguments;
    } refused[] = {
        {"unknown style", {"text", "--style", "neon", "-o", path("x.png")}},
        {"text scale past the pane's range", {"text", "--text-scale", "3", "-o", path("x.png")}},
        {"two styles for one picture", {"text", "--style", "classic", "--style", "studio", "-o", path("x.png")}},
        {"an unknown view for --all", {"--all", path("none"), "nothing"}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const ToolRun result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_FALSE(result.err.isEmpty());
        EXPECT_FALSE(QFile::exists(path("x.png")));
    }
}
