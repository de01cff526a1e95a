/*
 * Tests the widgets page in two layers: WidgetsText's pure formatting of calendar lines, week
 * strips and event times, then a WidgetsView built over a NowPlaying and a CalendarModel. The
 * fixture wires a counting bridge into NowPlaying and a manual calendar source into CalendarModel,
 * and both share one ManualScheduler, so time moves only when a test calls clock.advance. Tests
 * push state in through music.apply or calendar.load and read it back through the view's
 * shownTexts, playSymbol and playerNote, or act through press. Work that finishes asynchronously
 * is awaited with spinUntil, and short negative waits check that no extra poll arrives.
 */
#include "app/views/WidgetsView.h"

#include "app/services/CalendarModel.h"
#include "app/services/NowPlaying.h"
#include "app/views/WidgetsText.h"
#include "core/base/Scheduler.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDateTime>

#include <atomic>
#include <mutex>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

// Answers every run with the fixed answer JSON but counts only calls to cv_get, so readings equals
// the number of polls that reached it; command counts presses and returns commandFailure, which
// stays empty unless a test sets it.
class CountingBridge final : public NowPlayingBridge
{
public:
    std::optional<std::string> run(const std::string& function, std::optional<int>) override
    {
        if (function == "cv_get")
            ++readings;
        return answer;
    }
    // Unlike readings, which is atomic because run takes no lock, commands and commandFailure are
    // only touched under mutex, and the tests take the same lock before setting commandFailure or
    // reading commands.
    std::optional<std::string> command(int) override
    {
        std::lock_guard lock(mutex);
        ++commands;
        return commandFailure;
    }
    std::atomic<int> readings{0};
    std::string answer = R"({"title":"So What","artist":"Miles Davis","playing":1})";
    std::mutex mutex;
    std::optional<std::string> commandFailure;
    int commands = 0;
};

// The first two arguments decide the line: with the first true the result is noCalendar whatever
// else is passed, the second alone gives askForAccess, and with both false the events pick
// nextEvent or clear.
TEST(WidgetsTextTest, CalendarLineWeekStripAndEventTexts)
{
    using Line = WidgetsText::CalendarLine;
    const CalendarEvent meeting{"Standup", 1e9, 1e9 + 900, false, "#ff0000"};
    EXPECT_EQ(WidgetsText::calendarLine(true, false, {meeting}), Line::noCalendar);
    EXPECT_EQ(WidgetsText::calendarLine(true, true, {}), Line::noCalendar);
    EXPECT_EQ(WidgetsText::calendarLine(false, true, {meeting}), Line::askForAccess);
    EXPECT_EQ(WidgetsText::calendarLine(false, false, {meeting}), Line::nextEvent);
    EXPECT_EQ(WidgetsText::calendarLine(false, false, {}), Line::clear);

    // Monday 14 December 2026: a German week starts that Monday, a US week the Sunday before.
    const QDate monday(2026, 12, 14);
    const QDate thursday(2026, 12, 17);
    // From Thursday 17 December, a German strip runs Monday 14 to Sunday 20 and a US strip starts
    // Sunday 13; a day that is itself the week's first day starts its own strip.
    const auto german = WidgetsText::weekStrip(thursday, QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(german.front(), monday);
    EXPECT_EQ(german.back(), QDate(2026, 12, 20));
    const auto us = WidgetsText::weekStrip(thursday, QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(us.front(), QDate(2026, 12, 13));
    EXPECT_EQ(WidgetsText::weekStrip(QDate(2026, 12, 13), QLocale(QLocale::English, QLocale::UnitedStates)).front(),
              QDate(2026, 12, 13));
    EXPECT_EQ(WidgetsText::monthName(monday, QLocale(QLocale::German, QLocale::Germany)), "Dezember");
    EXPECT_EQ(WidgetsText::weekdaySymbol(monday, QLocale(QLocale::English, QLocale::UnitedStates)), "M");

    // A default event has no title and shows "Event"; an all-day event shows "All day" whatever
    // its times.
    EXPECT_EQ(WidgetsText::eventTitle(CalendarEvent{}), "Event");
    EXPECT_EQ(WidgetsText::eventTitle(meeting), "Standup");
    EXPECT_EQ(WidgetsText::eventTime(CalendarEvent{"", 0, 1, true, ""}, QLocale()), "All day");
}

TEST(WidgetsText, EventTimesAreInTheLocalesShortFormWithoutSeconds)
{
    // 23:24:48, so seconds and a 12-hour clock's afternoon would both show.
    const double start =
        static_cast<double>(QDateTime(QDate(2026, 12, 14), QTime(23, 24, 48), QTimeZone::utc()).toSecsSinceEpoch());
    const CalendarEvent event{"", start, start + 60, false, ""};
    struct Case
    {
        const char* name;
        QLocale locale;
        QString expected;
    };
    // The C locale's own short format has seconds, yet 23:24 is expected, so eventTime drops
    // seconds in every locale rather than relying on the locale's format.
    const Case cases[] = {
        {"the C locale, whose short form has seconds", QLocale::c(), "23:24"},
        {"a 24-hour locale", QLocale(QLocale::German, QLocale::Germany), "23:24"},
        {"a 12-hour locale", QLocale(QLocale::English, QLocale::UnitedStates), "11:24 PM"},
        {"a 12-hour locale with the mark first", QLocale(QLocale::Korean, QLocale::SouthKorea), "오후 11:24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString shown = WidgetsText::eventTime(event, c.locale, QTimeZone::utc());
        // Newer locale data puts a narrow no-break space before the day-half mark.
        shown.replace(QChar(0x202f), QLatin1Char(' '));
        EXPECT_EQ(shown, c.expected);
    }
}

// Members are built in declaration order, so bridge, players and clock must come before music, and
// source and clock before calendar, because those two are constructed from them.
class WidgetsViewTest : public ::testing::Test
{
protected:
    // Noon today: the calendar shows only what is left of the day, so events an hour or two
    // ahead must not fall past midnight whenever the suite runs.
    WidgetsViewTest()
        : clock(static_cast<double>(QDateTime(QDate::currentDate(), QTime(12, 0)).toSecsSinceEpoch()))
    {
    }

    TempHome home;
    std::shared_ptr<CountingBridge> bridge = std::make_shared<CountingBridge>();
    LibraryOnlyMediaPlayers players;
    ManualScheduler clock;
    NowPlaying music{bridge, players, clock};
    ManualCalendarSource source;
    CalendarModel calendar{source, clock};
};

// Showing, hiding and showing again must leave one poll running: after the first answer lands,
// advancing 1.5 s yields exactly one more reading, and after hiding, advancing 6 s yields none
// while the last title and artist stay shown.
TEST_F(WidgetsViewTest, ShowingPollsOnceAndHidingStops)
{
    WidgetsView view(music, calendar);
    view.show();
    view.hide();
    view.show();
    // Counting starts only once NowPlaying has an app, so the reading made on showing is already
    // inside afterShowing.
    ASSERT_TRUE(spinUntil([&] { return music.app().has_value(); }, std::chrono::seconds(10)));
    const int afterShowing = bridge->readings;
    clock.advance(1.5);
    ASSERT_TRUE(spinUntil([&] { return bridge->readings == afterShowing + 1; }, std::chrono::seconds(10)));
    EXPECT_FALSE(spinUntil([&] { return bridge->readings > afterShowing + 1; }, std::chrono::milliseconds(200)));
    EXPECT_EQ(bridge->readings, afterShowing + 1) << "one poll, not one per showing";

    view.hide();
    clock.advance(6);
    EXPECT_FALSE(spinUntil([&] { return bridge->readings > afterShowing + 1; }, std::chrono::milliseconds(200)));
    EXPECT_EQ(bridge->readings, afterShowing + 1);
    EXPECT_EQ(view.shownTexts().mid(0, 2), (QStringList{"So What", "Miles Davis"}));
}

TEST_F(WidgetsViewTest, PlayPauseSwitchesTheSymbolAtOnce)
{
    WidgetsView view(music, calendar);
    music.apply(std::string(R"({"title":"A","playing":1})"));
    EXPECT_EQ(view.playSymbol(), "pause.fill");
    EXPECT_TRUE(view.press(QStringLiteral("Play/Pause")));
    EXPECT_EQ(view.playSymbol(), "play.fill");
}

// A command the player did not take says so under the player, and stays said when the player
// has gone and the page shows "Not playing"; the next press clears it.
TEST_F(WidgetsViewTest, AFailedCommandIsSaidUnderThePlayer)
{
    WidgetsView view(music, calendar);
    music.apply(std::string(R"({"title":"A","playing":1})"));
    {
        std::lock_guard lock(bridge->mutex);
        bridge->commandFailure = "no media player is running";
    }
    EXPECT_TRUE(view.press(QStringLiteral("Next")));
    ASSERT_TRUE(spinUntil([&] { return !view.playerNote().isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(view.playerNote(), NowPlaying::failureLine(NowPlaying::Command::next));

    // An empty answer leaves nothing playing, yet the failure note set by Next survives it.
    music.apply(std::string("{}"));
    EXPECT_EQ(view.shownTexts().front(), "Not playing");
    EXPECT_EQ(view.playerNote(), NowPlaying::failureLine(NowPlaying::Command::next));

    music.apply(std::string(R"({"title":"A","playing":1})"));
    {
        std::lock_guard lock(bridge->mutex);
        bridge->commandFailure.reset();
    }
    // Previous succeeds, so its press clears the note at once; the one extra waiting task on the
    // clock marks its answer as applied, and the note must still be empty then.
    const auto scheduled = clock.waiting();
    EXPECT_TRUE(view.press(QStringLiteral("Previous")));
    EXPECT_EQ(view.playerNote(), "");
    // The refresh after the command is scheduled once its answer has been applied.
    ASSERT_TRUE(spinUntil([&] { return clock.waiting() == scheduled + 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(view.playerNote(), "");
    std::lock_guard lock(bridge->mutex);
    // Two commands reached the bridge: the failed Next and the successful Previous.
    EXPECT_EQ(bridge->commands, 2);
}

// Launching and the player look-up are both injected; setFindPlayers must call the look-up right
// away, since deliver is asserted set, and until deliver runs neither player button can start
// anything.
TEST_F(WidgetsViewTest, NothingPlayingOffersTheInstalledPlayers)
{
    WidgetsView view(music, calendar);
    std::vector<QString> launched;
    std::optional<QString> nextFailure;
    view.setLaunchApp([&](const AppEntry& app, std::function<void(std::optional<QString>)> done) {
        launched.push_back(app.id);
        done(nextFailure);
    });
    std::function<void(const PlayerApps&)> deliver;
    view.setFindPlayers([&](std::function<void(const PlayerApps&)> found) { deliver = std::move(found); });
    ASSERT_TRUE(deliver);
    EXPECT_EQ(view.shownTexts().front(), "Not playing");
    EXPECT_FALSE(view.press(QStringLiteral("Next")));
    // Until the look-up answers, neither button can start anything.
    EXPECT_FALSE(view.press(QStringLiteral("Music")));
    EXPECT_FALSE(view.press(QStringLiteral("Spotify")));

    const auto button = [&](const char* name) {
        for (auto* candidate : view.findChildren<QAbstractButton*>())
            if (candidate->accessibleName() == QLatin1String(name))
                return candidate;
        return static_cast<QAbstractButton*>(nullptr);
    };
    const AppEntry vlc{QStringLiteral("vlc"), QStringLiteral("/usr/share/applications/vlc.desktop"), {}};
    const AppEntry spotify{QStringLiteral("com.spotify.Client"), QStringLiteral("/x/com.spotify.Client.desktop"), {}};

    // The first PlayerApps slot is the music app and the second is Spotify; an absent slot
    // disables its button and explains why in the tooltip.
    deliver(PlayerApps{vlc, std::nullopt});
    EXPECT_FALSE(view.press(QStringLiteral("Spotify")));
    EXPECT_FALSE(button("Spotify")->isEnabled());
    EXPECT_EQ(button("Spotify")->toolTip(), "Spotify is not installed");
    EXPECT_TRUE(view.press(QStringLiteral("Music")));
    EXPECT_EQ(launched, (std::vector<QString>{"vlc"}));
    EXPECT_EQ(view.playerNote(), "");

    deliver(PlayerApps{std::nullopt, spotify});
    EXPECT_FALSE(button("Music")->isEnabled());
    EXPECT_EQ(button("Music")->toolTip(), "No audio player is set up to open music on this computer");
    // A start that fails says so under the buttons, in one line.
    nextFailure = QStringLiteral("gio launch /x/com.spotify.Client.desktop failed (wait status 256)");
    EXPECT_TRUE(view.press(QStringLiteral("Spotify")));
    EXPECT_EQ(launched, (std::vector<QString>{"vlc", "com.spotify.Client"}));
    EXPECT_EQ(view.playerNote(), "Spotify could not be started.");
    // The next attempt clears it.
    nextFailure.reset();
    EXPECT_TRUE(view.press(QStringLiteral("Spotify")));
    EXPECT_EQ(view.playerNote(), "");
}

// Events at 30 and 60 minutes from noon make the untitled one the next event, shown as "Event";
// denied access offers a button that calls the open-settings callback, no events reads as clear,
// and an unavailable store offers no button, so the press fails and opened stays 1.
TEST_F(WidgetsViewTest, CalendarShowsTheNextEventOrTheAccessButton)
{
    const double now = clock.now();
    source.setAuthorization(CalendarSource::Authorization::fullAccess);
    source.setEvents({{"", now + 1800, now + 3600, false, ""}, {"Later", now + 3600, now + 7200, false, ""}});
    WidgetsView view(music, calendar);
    calendar.load();
    QStringList texts = view.shownTexts();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts[1], "Event");

    int opened = 0;
    view.setOpenCalendarSettings([&] { ++opened; });
    source.setAuthorization(CalendarSource::Authorization::denied);
    calendar.load();
    EXPECT_EQ(view.shownTexts().back(), "Allow calendar access");
    EXPECT_TRUE(view.press(QStringLiteral("Allow calendar access")));
    EXPECT_EQ(opened, 1);

    source.setAuthorization(CalendarSource::Authorization::fullAccess);
    source.setEvents({});
    calendar.load();
    EXPECT_EQ(view.shownTexts().back(), "Clear for the rest of today");

    // Where the system has no calendar store, the card says so and offers nothing to press.
    source.setAuthorization(CalendarSource::Authorization::unavailable);
    calendar.load();
    EXPECT_EQ(view.shownTexts().back(), "No calendar on this system");
    EXPECT_FALSE(view.press(QStringLiteral("Allow calendar access")));
    EXPECT_EQ(opened, 1);
}

} // namespace
