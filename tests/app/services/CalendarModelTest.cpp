/*
 * Checks the calendar model against a manual clock and hand-driven sources: which of today's
 * events it lists and in what order, how each authorization state gates loading, and how a
 * permission answer reaches it. The list is a snapshot taken at load and does not follow the
 * clock. A permission request answered later fills the list through the model's thread's event
 * loop, without another load, and an answer that arrives after the model is gone does nothing. A
 * source with no calendar store leaves the model unavailable rather than denied.
 */
#include "app/services/CalendarModel.h"

#include "core/base/Scheduler.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>

using namespace corvelle;

namespace
{

// Uses local wall-clock times on days of one fixed month, so "today" is the 14th in the test
// machine's own time zone.
double localTime(int day, int hour, int minute = 0, int second = 0)
{
    return static_cast<double>(QDateTime(QDate(2026, 12, day), QTime(hour, minute, second)).toSecsSinceEpoch());
}

CalendarEvent event(const std::string& title, double start, double end, bool allDay = false)
{
    // Builds a plain event whose last field is an empty string.
    return {title, start, end, allDay, ""};
}

std::vector<std::string> titles(const CalendarModel& model)
{
    std::vector<std::string> out;
    for (const auto& e : model.events())
        out.push_back(e.title);
    return out;
}

TEST(CalendarModelTest, ListsTodaysEventsThatHaveNotEndedEarliestFirst)
{
    // The clock stands at noon on the 14th, and every expectation below is measured from that
    // moment.
    const double now = localTime(14, 12);
    ManualScheduler clock(now);
    ManualCalendarSource source;
    source.setAuthorization(CalendarSource::Authorization::fullAccess);
    // Events whose end equals now ("ended just now"), and events on other days, are left out. An
    // event from yesterday evening that ends at 13:00 today is kept and comes first, because its
    // start is the earliest. The two events starting at 15:00 must appear with standup first.
    source.setEvents({
        event("standup later", localTime(14, 15), localTime(14, 15, 15)),
        event("ended just now", localTime(14, 11), now),
        event("ends in a second", localTime(14, 11), now + 1),
        event("review, same start as standup", localTime(14, 15), localTime(14, 16)),
        event("all day", localTime(14, 0), localTime(15, 0), true),
        event("overnight deploy from yesterday", localTime(13, 22), localTime(14, 13)),
        event("tomorrow", localTime(15, 9), localTime(15, 10)),
        event("yesterday", localTime(13, 9), localTime(13, 10)),
    });
    CalendarModel model(source, clock);
    model.load();
    EXPECT_FALSE(model.denied());
    const std::vector<std::string> expected = {"overnight deploy from yesterday",
                                               "all day",
                                               "ends in a second",
                                               "standup later",
                                               "review, same start as standup"};
    EXPECT_EQ(titles(model), expected);

    // The list changes only at the next load.
    clock.advance(3600 * 2.5);
    EXPECT_EQ(titles(model), expected);
    model.load();
    EXPECT_EQ(titles(model), (std::vector<std::string>{"all day", "standup later", "review, same start as standup"}));
}

TEST(CalendarModelTest, AccessOtherThanFullIsDeniedAndKeepsTheLastList)
{
    using Authorization = CalendarSource::Authorization;
    ManualScheduler clock(localTime(14, 12));
    ManualCalendarSource source;
    source.setAuthorization(Authorization::fullAccess);
    source.setEvents({event("meeting", localTime(14, 13), localTime(14, 14))});
    CalendarModel model(source, clock);
    model.load();
    ASSERT_EQ(model.events().size(), 1u);
    // Each access state short of full access sets denied but leaves the previous load's single
    // event in place.
    for (auto authorization : {Authorization::writeOnly, Authorization::restricted, Authorization::denied}) {
        source.setAuthorization(authorization);
        model.load();
        EXPECT_TRUE(model.denied());
        EXPECT_EQ(model.events().size(), 1u);
    }
    // Every authorization here was already decided, so the model never asks for access.
    EXPECT_EQ(source.requests(), 0);
}

TEST(CalendarModelTest, TheFirstLoadAsksAndAGrantFillsTheListWithoutAnotherLoad)
{
    ManualScheduler clock(localTime(14, 12));
    ManualCalendarSource source;
    source.setEvents({event("meeting", localTime(14, 13), localTime(14, 14))});
    CalendarModel model(source, clock);
    int changes = 0;
    QObject::connect(&model, &CalendarModel::changed, [&] { ++changes; });
    // A source with no authorization set makes the first load ask once and list nothing for now.
    model.load();
    EXPECT_EQ(source.requests(), 1);
    EXPECT_TRUE(model.events().empty());
    EXPECT_FALSE(model.denied());

    // The grant arrives as a posted event, so the list stays empty until processEvents runs.
    source.answer(true);
    // The answer reaches the model through its own thread's event loop.
    EXPECT_TRUE(model.events().empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(titles(model), (std::vector<std::string>{"meeting"}));
    EXPECT_FALSE(model.denied());
    EXPECT_GT(changes, 0);

    ManualCalendarSource refusing;
    CalendarModel refused(refusing, clock);
    refused.load();
    // A refusal leaves the model denied with an empty list.
    refusing.answer(false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(refused.denied());
    EXPECT_TRUE(refused.events().empty());
}

TEST(CalendarModelTest, AnAnswerAfterTheModelIsGoneIsDropped)
{
    ManualScheduler clock(localTime(14, 12));
    ManualCalendarSource source;
    {
        CalendarModel model(source, clock);
        model.load();
    }
    ASSERT_EQ(source.requests(), 1) << "the model asked, so the answer has a callback to run";
    // The model that asked has been destroyed, and processing its answer must not reach it.
    source.answer(true);
    QCoreApplication::processEvents();

    // The source answers a model that is still there as before.
    source.setAuthorization(CalendarSource::Authorization::notDetermined);
    source.setEvents({event("after", localTime(14, 13), localTime(14, 14))});
    CalendarModel later(source, clock);
    later.load();
    source.answer(true);
    // This waits with spinUntil, since one processEvents call is not relied on here.
    ASSERT_TRUE(corvelle::testing::spinUntil([&] { return !later.events().empty(); }));
    EXPECT_EQ(titles(later), (std::vector<std::string>{"after"}));
}

TEST(CalendarModelTest, WithoutACalendarStoreThereIsNothingToAskOrRead)
{
    ManualScheduler clock(localTime(14, 12));
    UnavailableCalendarSource source;
    CalendarModel model(source, clock);
    int changes = 0;
    QObject::connect(&model, &CalendarModel::changed, [&] { ++changes; });
    model.load();
    EXPECT_TRUE(model.unavailable());
    EXPECT_FALSE(model.denied()) << "nothing was refused";
    EXPECT_FALSE(model.fetching());
    EXPECT_TRUE(model.events().empty());
    // An unavailable source gives exactly one change notification and nothing to fetch.
    EXPECT_EQ(changes, 1);
}

} // namespace
