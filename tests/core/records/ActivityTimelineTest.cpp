/*
 * Covers the rules ActivityTimeline applies on every append. Entries stay sorted by time, with
 * equal times in append order. A record older than retentionSeconds before the given now is
 * refused, and stored entries that have expired are pruned on each append, even one that is
 * refused. A duplicate id is refused. Two caps, maximumPerSession and maximumEntries, remove the
 * oldest entries, even a record just taken. Building a timeline from a list applies the same
 * rules, while readJson restores entries exactly as stored.
 */
#include "core/records/ActivityTimeline.h"

#include "core/base/Json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using corvelle::ActivityTimeline;
using corvelle::ActivityTimelineEntry;
using corvelle::Json;

constexpr double kNow = 1'780'000'000.0;
constexpr double kDay = 86'400.0;

ActivityTimelineEntry record(const std::string& id, double timestamp, const std::string& session = "A")
{
    return ActivityTimelineEntry(id,
                                 timestamp,
                                 session,
                                 "claude",
                                 ActivityTimelineEntry::Origin::hook,
                                 ActivityTimelineEntry::Kind::activity,
                                 "Tool started");
}

// It is a template so it accepts both the whole entries() list and the per-session
// entries(session) result.
template <typename Entries> std::vector<std::string> ids(const Entries& entries)
{
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.id());
    return out;
}

// `count` records of one session, one second apart, ending `end` seconds before now.
ActivityTimeline filled(const std::string& session, int count, double firstTime)
{
    ActivityTimeline timeline;
    // Each append uses kNow as now, so firstTime must be inside retention or the EXPECT_TRUE
    // fails.
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(timeline.append(record(session + std::to_string(i), firstTime + i, session), kNow));
    return timeline;
}

} // namespace

TEST(ActivityTimeline, RetentionPrunesOnEveryAppendAndKeepsTheCutoffItself)
{
    // A record exactly at the cutoff is kept, so acceptance is timestamp >= now -
    // retentionSeconds.
    const double cutoff = kNow - ActivityTimeline::retentionSeconds;
    struct Case
    {
        const char* name;
        double timestamp;
        bool accepted;
    };
    const Case cases[] = {
        {"eight days old", kNow - 8 * kDay, false},
        {"just before the cutoff", cutoff - 0.001, false},
        {"exactly at the cutoff", cutoff, true},
        {"fresh", kNow - 5, true},
        {"in the future", kNow + 60, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActivityTimeline timeline;
        // "old" is taken because it is judged against the now passed with it, three days earlier.
        // At kNow it is nine days old and gets pruned.
        ASSERT_TRUE(timeline.append(record("old", kNow - 9 * kDay), kNow - 3 * kDay));
        ASSERT_TRUE(timeline.append(record("kept", kNow - 2 * kDay), kNow - 2 * kDay));
        // "new" goes before "kept" only when it is older than kept's two days, as in the two
        // cutoff cases.
        EXPECT_EQ(timeline.append(record("new", c.timestamp), kNow), c.accepted);
        std::vector<std::string> expected{"kept"};
        if (c.accepted)
            expected.insert(c.timestamp < kNow - 2 * kDay ? expected.begin() : expected.end(), "new");
        // "old" expired as of this append, whether or not the new record was taken.
        EXPECT_EQ(ids(timeline.entries()), expected);
    }
}

TEST(ActivityTimeline, DuplicateIdIsRefusedAndOnlyPruningHappens)
{
    ActivityTimeline timeline;
    ASSERT_TRUE(timeline.append(record("expired", kNow - 6 * kDay), kNow - 6 * kDay));
    ASSERT_TRUE(timeline.append(record("x", kNow - 10), kNow - 10));
    ASSERT_TRUE(timeline.append(record("y", kNow - 5), kNow - 5));

    // The same id "x" from session B, appended two days later, is refused. The original "x" of
    // session A stays. "expired" is eight days old as of this now and is still pruned by this
    // refused append.
    EXPECT_FALSE(timeline.append(record("x", kNow, "B"), kNow + 2 * kDay));
    EXPECT_EQ(ids(timeline.entries()), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(timeline.entries().front().sessionID(), "A");
}

TEST(ActivityTimeline, EqualTimesKeepAppendOrderAndEarlierRecordsSlotIn)
{
    ActivityTimeline timeline;
    // The times are -10, -20, -10, -5 and -10. The result keeps the three -10 records in the order
    // they were appended, so each insert goes after entries with an equal time.
    for (const auto& [id, time] : std::vector<std::pair<std::string, double>>{
             {"t10-a", kNow - 10}, {"t20", kNow - 20}, {"t10-b", kNow - 10}, {"t5", kNow - 5}, {"t10-c", kNow - 10}})
        ASSERT_TRUE(timeline.append(record(id, time), kNow));
    EXPECT_EQ(ids(timeline.entries()), (std::vector<std::string>{"t20", "t10-a", "t10-b", "t10-c", "t5"}));
}

TEST(ActivityTimeline, PerSessionCapRemovesOnlyThatSessionsOldest)
{
    ActivityTimeline timeline = filled("A", 200, kNow - 1000);
    ASSERT_TRUE(timeline.append(record("B-old", kNow - 2000, "B"), kNow));
    ASSERT_TRUE(timeline.append(record("B-new", kNow - 1, "B"), kNow));

    // The 201st record of session A pushes out A0, the oldest in A. B-old is older still but
    // stays, because the cap is per session: 200 + 2 = 202 in total.
    ASSERT_TRUE(timeline.append(record("A-201", kNow - 2, "A"), kNow));
    const auto a = timeline.entries("A");
    ASSERT_EQ(a.size(), ActivityTimeline::maximumPerSession);
    EXPECT_EQ(a.front().id(), "A1");
    EXPECT_EQ(a.back().id(), "A-201");
    EXPECT_EQ(ids(timeline.entries("B")), (std::vector<std::string>{"B-old", "B-new"}));
    EXPECT_EQ(timeline.entries().size(), 202u);

    // Older than all 200 of its session: taken, then trimmed again at once.
    EXPECT_TRUE(timeline.append(record("A-ancient", kNow - 5000, "A"), kNow));
    // A-ancient was accepted, but as the oldest of 201 it was removed at once, so A's entries
    // match the earlier list.
    EXPECT_EQ(timeline.entries("A"), a);
    EXPECT_TRUE(timeline.entries("nobody").empty());
}

TEST(ActivityTimeline, TotalCapRemovesTheOldestOverall)
{
    ActivityTimeline timeline;
    // There are 5 sessions of 200 records each. Times are kNow - 10000 + 5i + s, so A0 is at
    // -10000 and B0 at -9999. The first entry is still A0, so all 1000 were kept and
    // maximumEntries is 1000.
    for (int s = 0; s < 5; ++s) {
        for (int i = 0; i < 200; ++i) {
            const std::string session(1, static_cast<char>('A' + s));
            // Interleave sessions in time; the overall oldest is A0.
            ASSERT_TRUE(timeline.append(record(session + std::to_string(i), kNow - 10'000 + i * 5 + s, session), kNow));
        }
    }
    ASSERT_EQ(timeline.entries().size(), ActivityTimeline::maximumEntries);
    ASSERT_EQ(timeline.entries().front().id(), "A0");

    // F0 makes 1001 records, so A0, the oldest overall, is removed. B0 becomes first even though
    // session A now holds only 199.
    EXPECT_TRUE(timeline.append(record("F0", kNow, "F"), kNow));
    ASSERT_EQ(timeline.entries().size(), ActivityTimeline::maximumEntries);
    EXPECT_EQ(timeline.entries().front().id(), "B0");
    EXPECT_EQ(timeline.entries().back().id(), "F0");

    // Older than everything at the cap: accepted, then it is the one removed.
    EXPECT_TRUE(timeline.append(record("G0", kNow - 20'000, "G"), kNow));
    EXPECT_EQ(timeline.entries().front().id(), "B0");
    // G0 was accepted and then removed as the oldest overall, so no record of session G is left.
    EXPECT_TRUE(timeline.entries("G").empty());
}

TEST(ActivityTimeline, BuildingFromEntriesAppliesTheAppendRules)
{
    const std::vector<ActivityTimelineEntry> given{
        record("late", kNow - 1),
        record("dup", kNow - 30),
        record("expired", kNow - 8 * kDay),
        record("dup", kNow - 2, "B"),
        record("early", kNow - 60),
    };
    // This works like appending in list order with kNow. The later "dup" from B is refused,
    // "expired" is dropped, and the rest are sorted by time.
    const ActivityTimeline timeline(given, kNow);
    EXPECT_EQ(ids(timeline.entries()), (std::vector<std::string>{"early", "dup", "late"}));
    EXPECT_EQ(timeline.entries()[1].sessionID(), "A");
}

TEST(ActivityTimeline, JsonIsOneEntriesArrayDecodedWithoutLimits)
{
    const ActivityTimeline timeline({record("a", kNow - 10), record("b", kNow - 5, "B")}, kNow);
    const Json json = toJson(timeline);
    // The whole timeline is one object holding a single "entries" array.
    ASSERT_EQ(json.size(), 1u);
    ASSERT_EQ(json["entries"].size(), 2u);
    EXPECT_EQ(json["entries"][1]["id"], "b");

    // Unsorted and expired records come back exactly as stored.
    Json stored = json;
    // A 30-day-old record placed after "b" stays on decode, and the stored order is kept.
    stored["entries"].push_back(toJson(record("ancient", kNow - 30 * kDay)));
    ActivityTimeline decoded;
    ASSERT_TRUE(readJson(stored, decoded));
    EXPECT_EQ(ids(decoded.entries()), (std::vector<std::string>{"a", "b", "ancient"}));

    // Each text fails: entries is not an array, the key is missing, the top level is an array, or
    // an entry lacks required fields. In every case out is left as it was.
    for (const char* text : {R"({"entries": {}})", R"({"items": []})", R"([])", R"({"entries": [{"id": "x"}]})"}) {
        SCOPED_TRACE(text);
        ActivityTimeline out = timeline;
        EXPECT_FALSE(readJson(corvelle::parseJson(text).value(), out));
        EXPECT_EQ(out, timeline);
    }
}
