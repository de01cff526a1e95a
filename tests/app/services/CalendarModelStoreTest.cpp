// The calendar model reading the desktop's real calendar store: evolution-data-server on a
// private session bus, in a private home, with calendars and events the test writes. Each read
// runs in a copy of this program started for it, so the store's bus connection (which ends its
// process when the bus goes) dies with that copy and never with the test.
#include "app/services/CalendarModel.h"
#include "core/base/Scheduler.h"
#include "platform/EdsCalendarSource.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using namespace corvelle;

namespace
{

// Set for the copy of this program that reads the store.
const char* const kReaderChild = "CORVELLE_CALENDAR_READER";

QString utc(const QDateTime& local)
{
    return local.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

QString localAt(int dayOffset, int hour, int minute = 0)
{
    return utc(QDateTime(QDate::currentDate().addDays(dayOffset), QTime(hour, minute)));
}

QString
event(const QString& uid, const QString& title, const QString& start, const QString& end, const QString& extra = {})
{
    return QStringLiteral(
               "BEGIN:VEVENT\r\nUID:%1\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:%2\r\n%3\r\n%4\r\n%5END:VEVENT\r\n")
        .arg(uid, title, start, end, extra);
}

QString calendar(const QString& events)
{
    return QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Corvelle tests//EN\r\n") + events
           + QStringLiteral("END:VCALENDAR\r\n");
}

bool write(const QString& path, const QString& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size();
}

class CalendarModelStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsSet(kReaderChild))
            return;
        ASSERT_TRUE(m_dir.isValid());
        for (const char* sub : {"home", "data", "config", "cache", "runtime"})
            QDir(m_dir.path()).mkpath(QString::fromUtf8(sub));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
        // The store's settings go to a file in the private home, not to a user's dconf.
        m_env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        m_env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    }

    void TearDown() override
    {
        if (m_bus.state() != QProcess::NotRunning) {
            // The store's services end with their bus.
            m_bus.terminate();
            if (!m_bus.waitForFinished(5000)) {
                m_bus.kill();
                m_bus.waitForFinished(5000);
            }
        }
    }

    /// A private session bus whose services (the store's) run in the private home.
    bool startBus()
    {
        for (const char* program : {"/usr/libexec/evolution-source-registry",
                                    "/usr/libexec/evolution-calendar-factory",
                                    "/usr/bin/dbus-daemon"}) {
            if (!QFileInfo(QString::fromUtf8(program)).isExecutable()) {
                m_missing = QString::fromUtf8(program);
                return false;
            }
        }
        m_bus.setProcessEnvironment(m_env);
        m_bus.start(QStringLiteral("/usr/bin/dbus-daemon"),
                    {QStringLiteral("--session"),
                     QStringLiteral("--nofork"),
                     QStringLiteral("--nopidfile"),
                     QStringLiteral("--print-address=1")});
        // A cap only a hung bus reaches: a loaded machine has taken seconds to start one.
        QDeadlineTimer deadline(90000);
        while (!m_bus.canReadLine() && !deadline.hasExpired() && m_bus.state() != QProcess::NotRunning)
            m_bus.waitForReadyRead(100);
        const QString address = QString::fromUtf8(m_bus.readLine()).trimmed();
        if (address.isEmpty())
            return false;
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        return true;
    }

    /// Runs the reading copy of this program; what it printed.
    QString read()
    {
        QProcessEnvironment environment = m_env;
        environment.insert(QString::fromUtf8(kReaderChild), QStringLiteral("1"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=CalendarModelStore.DISABLED_ReaderChild")});
        if (!child.waitForFinished(120000)) {
            child.kill();
            child.waitForFinished(5000);
            return QStringLiteral("timed out");
        }
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString() << child.readAllStandardError().toStdString();
        QStringList lines;
        for (const QString& line : output.split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("calendar: ")))
                lines << line.mid(10);
        }
        return lines.join(QLatin1Char('\n'));
    }

    QString data(const QString& path) const
    {
        return m_dir.filePath(QStringLiteral("data/evolution/calendar/") + path);
    }
    QString source(const QString& uid) const
    {
        return m_dir.filePath(QStringLiteral("config/evolution/sources/") + uid + QStringLiteral(".source"));
    }

    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    QProcess m_bus;
    QString m_missing;
};

/// A local calendar of the store, enabled or not, shown in the calendar application or not.
QString localCalendar(const char* name, bool enabled, bool selected, const char* colour)
{
    return QStringLiteral("[Data Source]\nDisplayName=%1\nEnabled=%2\nParent=local-stub\n\n"
                          "[Calendar]\nBackendName=local\nColor=%3\nSelected=%4\n")
        .arg(QString::fromUtf8(name),
             enabled ? QStringLiteral("true") : QStringLiteral("false"),
             QString::fromUtf8(colour),
             selected ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace

// Runs in the copy: loads the model from the store the environment names and prints what it got.
TEST_F(CalendarModelStore, DISABLED_ReaderChild)
{
    if (!qEnvironmentVariableIsSet(kReaderChild))
        GTEST_SKIP();
    // Just after midnight: every event of today is still to come or running.
    ManualScheduler clock(static_cast<double>(QDate::currentDate().startOfDay().toSecsSinceEpoch()) + 30);
    // Kept for the whole run, as the application keeps it: the store's client library tears its
    // bus threads down only with the process.
    static auto* const store = new EdsCalendarSource();
    CalendarModel model(*store, clock);
    model.load();
    QDeadlineTimer deadline(90000);
    while (model.fetching() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    ASSERT_FALSE(model.fetching());
    std::printf("calendar: unavailable %d\n", model.unavailable() ? 1 : 0);
    for (const CalendarEvent& e : model.events()) {
        const QTime start = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(e.start)).time();
        std::printf("calendar: %s %s%s %s\n",
                    start.toString(QStringLiteral("HH:mm")).toUtf8().constData(),
                    e.title.c_str(),
                    e.allDay ? " (all day)" : "",
                    e.calendarColour.empty() ? "-" : e.calendarColour.c_str());
    }
    std::fflush(stdout);
}

TEST_F(CalendarModelStore, TodaysEventsOfTheShownCalendarsInOrder)
{
    if (qEnvironmentVariableIsSet(kReaderChild))
        GTEST_SKIP();
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QString tomorrow = QDate::currentDate().addDays(1).toString(QStringLiteral("yyyyMMdd"));
    // The built-in personal calendar, written before the store first reads it.
    ASSERT_TRUE(write(data(QStringLiteral("system/calendar.ics")),
                      calendar(event(QStringLiteral("review"),
                                     QStringLiteral("Review"),
                                     "DTSTART:" + localAt(0, 15),
                                     "DTEND:" + localAt(0, 16))
                               + event(QStringLiteral("standup"),
                                       QStringLiteral("Standup"),
                                       "DTSTART:" + localAt(0, 9),
                                       "DTEND:" + localAt(0, 9, 15))
                               // Every day since last week: today's occurrence counts.
                               + event(QStringLiteral("sync"),
                                       QStringLiteral("Daily sync"),
                                       "DTSTART:" + localAt(-7, 11),
                                       "DTEND:" + localAt(-7, 11, 30),
                                       QStringLiteral("RRULE:FREQ=DAILY;COUNT=30\r\n"))
                               + event(QStringLiteral("holiday"),
                                       QStringLiteral("Holiday"),
                                       "DTSTART;VALUE=DATE:" + today,
                                       "DTEND;VALUE=DATE:" + tomorrow)
                               + event(QStringLiteral("later"),
                                       QStringLiteral("Tomorrow's talk"),
                                       "DTSTART:" + localAt(1, 10),
                                       "DTEND:" + localAt(1, 11)))));
    // A second calendar with a colour of its own; one switched off; one not shown.
    ASSERT_TRUE(write(source(QStringLiteral("work")), localCalendar("Work", true, true, "#3366cc")));
    ASSERT_TRUE(write(data(QStringLiteral("work/calendar.ics")),
                      calendar(event(QStringLiteral("plan"),
                                     QStringLiteral("Planning"),
                                     "DTSTART:" + localAt(0, 14),
                                     "DTEND:" + localAt(0, 14, 30)))));
    ASSERT_TRUE(write(source(QStringLiteral("off")), localCalendar("Off", false, true, "#ff0000")));
    ASSERT_TRUE(write(data(QStringLiteral("off/calendar.ics")),
                      calendar(event(QStringLiteral("o"),
                                     QStringLiteral("From a switched-off calendar"),
                                     "DTSTART:" + localAt(0, 12),
                                     "DTEND:" + localAt(0, 13)))));
    ASSERT_TRUE(write(source(QStringLiteral("unshown")), localCalendar("Unshown", true, false, "#00ff00")));
    ASSERT_TRUE(write(data(QStringLiteral("unshown/calendar.ics")),
                      calendar(event(QStringLiteral("u"),
                                     QStringLiteral("From a hidden calendar"),
                                     "DTSTART:" + localAt(0, 13),
                                     "DTEND:" + localAt(0, 14)))));

    if (!startBus()) {
        if (!m_missing.isEmpty())
            GTEST_FAIL() << "needs " << m_missing.toStdString()
                         << ", which is not installed (scripts/install-deps.sh --tests installs it)";
        FAIL() << "the private session bus did not start";
    }
    const QString got = read();
    const QStringList lines = got.split(QLatin1Char('\n'));
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.front(), QStringLiteral("unavailable 0"));
    // The personal calendar's colour is the store's own; only the order and the work colour are fixed here.
    QStringList events = lines.mid(1);
    for (QString& line : events) {
        if (!line.endsWith(QLatin1String("#3366cc")))
            line = line.section(QLatin1Char(' '), 0, -2);
    }
    EXPECT_EQ(events,
              (QStringList{QStringLiteral("00:00 Holiday (all day)"),
                           QStringLiteral("09:00 Standup"),
                           QStringLiteral("11:00 Daily sync"),
                           QStringLiteral("14:00 Planning #3366cc"),
                           QStringLiteral("15:00 Review")}))
        << got.toStdString();
}

TEST_F(CalendarModelStore, WithoutTheStoreTheModelSaysThereIsNoCalendar)
{
    if (qEnvironmentVariableIsSet(kReaderChild))
        GTEST_SKIP();
    // A session bus where nothing answers for the store.
    m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    EXPECT_EQ(read(), QStringLiteral("unavailable 1"));
}
