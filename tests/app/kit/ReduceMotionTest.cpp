/*
 * Tests the reduce-motion switch: the app's own stored setting decides first, then the desktop's
 * animation flag read through a replaceable probe, and off when neither answers. Each test may
 * install its own probe, and TearDown passes an empty one afterwards. desktopAnimations is run
 * against small shell scripts standing in for gsettings, covering parsing, the arguments passed,
 * unusable programs and a time limit. The last test blocks the probe to show that asking never
 * waits on the desktop.
 */
#include "app/kit/ReduceMotion.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <future>
#include <memory>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

class ReduceMotionTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The probe is set through a static call that enabled() reads, so it is reset after every
        // test.
        ReduceMotion::setDesktopProbe({});
    }

    // An executable stand-in for gsettings that runs `body` under /bin/sh.
    QString script(const char* name, const QString& body)
    {
        const QString path = QString::fromStdString((home.path() / name).string());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        file.close();
        // Owner execute permission is what lets the script run; the non-executable case in a later
        // test depends on leaving it out.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    TempHome home;
};

} // namespace

TEST_F(ReduceMotionTest, OwnSettingFirstThenTheDesktopThenOff)
{
    struct Case
    {
        const char* name;
        QVariant stored; // invalid: absent
        // nullopt stands for a desktop whose setting cannot be read.
        std::optional<bool> desktopAnimations;
        bool expected;
    } cases[] = {
        {"own on, desktop unreadable", true, std::nullopt, true},
        {"own off beats the desktop", false, false, false},
        {"own on beats the desktop", true, true, true},
        {"absent, desktop animates", {}, true, false},
        {"absent, desktop still", {}, false, true},
        {"absent, desktop unreadable", {}, std::nullopt, false},
        {"not a flag, desktop still", QStringLiteral("yes"), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int probes = 0;
        ReduceMotion::setDesktopProbe([&] {
            ++probes;
            return c.desktopAnimations;
        });
        // Removing the key gives the absent cases; the string "yes" is not a flag and is expected
        // to act like an absent setting.
        if (c.stored.isValid())
            CVSettings::d().set(CVSettings::reduceMotion.key, c.stored);
        else
            CVSettings::d().remove(CVSettings::reduceMotion.key);
        EXPECT_EQ(ReduceMotion::enabled(), c.expected);
        EXPECT_EQ(ReduceMotion::enabled(), c.expected);
        // Two calls with at most one probe shows the desktop answer is kept; zero probes is
        // allowed because a stored flag can decide alone.
        EXPECT_LE(probes, 1) << "the desktop is not asked at every call";
    }
}

TEST_F(ReduceMotionTest, ReadsGSettingsOutput)
{
    const QString argsFile = QString::fromStdString((home.path() / "args").string());
    struct Case
    {
        const char* name;
        QString body;
        std::optional<bool> expected;
    } cases[] = {
        {"animations on", "echo true", true},
        {"animations off", "printf 'false\\n'", false},
        {"no such schema", "echo 'No such schema' >&2; exit 1", std::nullopt},
        {"other output", "echo 'uint32 1'", std::nullopt},
        {"empty", "exit 0", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString program =
            script("gsettings", QStringLiteral("printf '%s|' \"$@\" > '%1'\n").arg(argsFile) + c.body);
        EXPECT_EQ(ReduceMotion::desktopAnimations(program, 5000), c.expected);
    }
    QFile args(argsFile);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    EXPECT_EQ(args.readAll(), "get|org.gnome.desktop.interface|enable-animations|");
}

TEST_F(ReduceMotionTest, AnUnusableProgramCountsAsUnreadable)
{
    EXPECT_FALSE(ReduceMotion::desktopAnimations(QString::fromStdString((home.path() / "missing").string())));
    EXPECT_FALSE(ReduceMotion::desktopAnimations(QStringLiteral("gsettings")));
    const QString notExecutable = QString::fromStdString((home.path() / "plain").string());
    QFile file(notExecutable);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\necho false\n");
    file.close();
    EXPECT_FALSE(ReduceMotion::desktopAnimations(notExecutable));

    // A program that hangs is given up on at the time limit.
    const QString slow = script("slow", QStringLiteral("exec sleep 30"));
    QElapsedTimer timer;
    timer.start();
    // A 200 ms limit against a 30 s sleep: finishing under 5 s shows the read was abandoned rather
    // than waited out.
    EXPECT_FALSE(ReduceMotion::desktopAnimations(slow, 200));
    EXPECT_LT(timer.elapsed(), 5000);
}

TEST_F(ReduceMotionTest, ASlowDesktopReadNeverHoldsTheCaller)
{
    CVSettings::d().remove(CVSettings::reduceMotion.key);
    // The desktop's read hangs until the test lets it answer.
    auto answer = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = answer->get_future().share();
    ReduceMotion::setDesktopProbe(
        [released] {
            // The probe blocks until set_value is called near the end of the test.
            released.wait();
            return std::optional<bool>(false);
        },
        false);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(ReduceMotion::enabled()) << "unread counts as animations on";
    // Fifty calls in under a second show that no call waited on the blocked probe.
    EXPECT_LT(timer.elapsed(), 1000) << "a paint asking does not wait for the desktop";
    answer->set_value();
    // Once released the probe reports no animations, so enabled() should turn true; spinUntil
    // polls because the answer is not there at once.
    EXPECT_TRUE(spinUntil([] { return ReduceMotion::enabled(); })) << "the answer arrives once read";
}
