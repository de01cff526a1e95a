/*
 * Tests the command palette in two layers. `PaletteModel` is exercised as plain functions: `hits`
 * builds the ordered list of jump, resume and action hits from a pending count, the live sessions,
 * the past sessions and a query; `returnTarget` picks the hit that Return runs; and `run` hands a
 * hit to the matching callback in `Actions`. `PaletteView` is exercised as a widget over a real
 * `EventStore`, with every callback recorded in fixture fields. A test clock stands in for
 * on-screen time, so approve-all takes a click or Return only after its row has stood for
 * `DecisionSettle::kSettleSeconds`. Other tests cover past sessions read off the GUI thread,
 * layout at a large text scale and the panel's pages.
 */
#include "app/kit/CVColor.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/PlainText.h"
#include "app/panel/DecisionGate.h"
#include "app/prefs/CVSettings.h"
#include "app/services/EventStore.h"
#include "app/services/FileThreads.h"
#include "app/views/DecisionSettle.h"
#include "app/views/PaletteModel.h"
#include "app/views/PaletteView.h"
#include "app/views/PanelPages.h"
#include "app/views/TrayStore.h"
#include "app/views/TrayView.h"
#include "core/base/Log.h"
#include "core/base/Scheduler.h"
#include "core/protocol/CVPaths.h"
#include "support/AppTestSupport.h"
#include "support/ControlRoadForTests.h"
#include "support/DecisionSettleForTests.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace corvelle
{
namespace
{

namespace fs = std::filesystem;
using testing::TempHome;

// Folder, custom title and task are optional so that tests can reach each title fallback. Terminal
// and tty are filled in so that jump hits carry "kitty" and "pts/<id>".
SessionActivity session(const std::string& id,
                        std::optional<std::string> folder,
                        std::optional<std::string> customTitle,
                        std::optional<std::string> task,
                        const std::string& source = "claude")
{
    SessionActivity s;
    s.sessionId = id;
    s.source = source;
    s.folder = std::move(folder);
    s.customTitle = std::move(customTitle);
    s.task = std::move(task);
    s.terminal = "kitty";
    s.tty = "pts/" + id;
    return s;
}

// The parameters come in the order id, cwd, task, source, but the entry is built in its field
// order: id, source, cwd, task and a fixed time.
ResumeEntry past(const std::string& id, const std::string& cwd, const std::string& task, const std::string& source)
{
    return {id, source, cwd, task, 1'700'000'000.0};
}

// Reduces hits to their ids, so order and filtering can be compared as one vector.
std::vector<std::string> ids(const std::vector<PaletteHit>& hits)
{
    std::vector<std::string> out;
    for (const auto& hit : hits)
        out.push_back(hit.id);
    return out;
}

class PaletteModelTest : public ::testing::Test
{
protected:
    TempHome home;
};

TEST_F(PaletteModelTest, HitTableInOrderWithTitlesSubtitlesAndTints)
{
    SessionActivity remote = session("r", "far", std::nullopt, "Build on the server");
    remote.host = "build@example";
    SessionActivity withMeta = session("m", "app", std::nullopt, "Refactor");
    withMeta.termMeta = std::map<std::string, std::string>{{"tmuxPane", "%3"}};
    const std::vector<SessionActivity> sessions = {
        session("a", "webapp", "Login fix", "ignored task"),
        session("b", std::nullopt, std::nullopt, "Fix the tests", "codex"),
        session("c", "api", "", "task hidden by an empty custom title"),
        session("d", std::nullopt, std::nullopt, std::nullopt, "gemini"),
        remote,
        withMeta,
    };
    const std::vector<ResumeEntry> history = {past("h1", "/home/me/src/pay", "Add audit table", "codex"),
                                              past("h2", "/", "Root task", "claude")};

    // Three pending requests and an empty query. The remote session "r" gets no hit, which is why
    // it is missing from the expected ids.
    const auto hits = PaletteModel::hits(3, sessions, history, {});
    EXPECT_EQ(
        ids(hits),
        (std::vector<std::string>{
            "jump-a", "jump-b", "jump-c", "jump-d", "jump-m", "res-h1", "res-h2", "act-settings", "act-approve"}));

    struct Row
    {
        const char* title;
        std::optional<QString> subtitle;
        const char* icon;
    };
    // Titles are the folder and then the custom title if one is set, otherwise the task. With no
    // folder the title is "session". An empty custom title still hides the task, so "c" shows only
    // "api". For past sessions the folder is the last part of the cwd, except that "/" stays "/".
    // Jump subtitles name the agent; actions have no subtitle.
    const Row rows[] = {
        {"webapp \u00B7 Login fix", QStringLiteral("jump \u00B7 Claude"), "arrow.up.forward.square"},
        {"session \u00B7 Fix the tests", QStringLiteral("jump \u00B7 Codex"), "arrow.up.forward.square"},
        {"api", QStringLiteral("jump \u00B7 Claude"), "arrow.up.forward.square"},
        {"session", QStringLiteral("jump \u00B7 Gemini"), "arrow.up.forward.square"},
        {"app \u00B7 Refactor", QStringLiteral("jump \u00B7 Claude"), "arrow.up.forward.square"},
        {"pay \u00B7 Add audit table", QStringLiteral("resume"), "clock.arrow.circlepath"},
        {"/ \u00B7 Root task", QStringLiteral("resume"), "clock.arrow.circlepath"},
        {"Settings", std::nullopt, "gearshape.fill"},
        {"Approve all 3 pending", std::nullopt, "checkmark.circle.fill"},
    };
    ASSERT_EQ(hits.size(), std::size(rows));
    for (std::size_t i = 0; i < hits.size(); ++i) {
        SCOPED_TRACE(hits[i].id);
        EXPECT_EQ(hits[i].title.toStdString(), rows[i].title);
        EXPECT_EQ(hits[i].subtitle, rows[i].subtitle);
        EXPECT_EQ(hits[i].icon, QString::fromLatin1(rows[i].icon));
    }
    // Approve-all uses the go colour and jumps use the accent, while resume and settings hits
    // share the same dimmed text colour.
    EXPECT_EQ(hits[8].tint, CVColor::go());
    EXPECT_EQ(hits[0].tint, CVInterfaceStyle::current().accent());
    EXPECT_EQ(hits[5].tint, textAt(0.52));
    EXPECT_EQ(hits[7].tint, textAt(0.52));

    // A jump carries the session's terminal; a missing meta map is an empty one.
    EXPECT_EQ(hits[0].jump.terminal, "kitty");
    EXPECT_EQ(hits[0].jump.tty, "pts/a");
    EXPECT_TRUE(hits[0].jump.meta.empty());
    EXPECT_EQ(hits[4].jump.meta.at("tmuxPane"), "%3");
    // A resume hit carries its whole history entry, so running it knows which session to resume.
    EXPECT_EQ(hits[5].entry.id, "h1");

    // Nothing at all still offers the settings.
    EXPECT_EQ(ids(PaletteModel::hits(0, {}, {}, {})), std::vector<std::string>{"act-settings"});
}

TEST_F(PaletteModelTest, HitsThatWouldReadAlikeAlsoShowTheStartOfTheirSessionId)
{
    // Two Claude sessions in "webapp" would read alike, so each subtitle also gets the start of
    // its id (here its first eight characters). "d00d" and the past "Refunds" entry have nothing
    // that reads the same, so they get no id.
    const std::vector<SessionActivity> sessions = {
        session("7f3a9c21-aaaa", "webapp", std::nullopt, std::nullopt),
        session("0b44e1d9-bbbb", "webapp", std::nullopt, std::nullopt),
        // Same folder, another agent: the subtitle already tells it apart.
        session("c0ffee00-cccc", "webapp", std::nullopt, std::nullopt, "codex"),
        session("d00d", "shop", std::nullopt, "Checkout"),
    };
    // Both "/src/shop" and "/home/me/shop" end in "shop", so the two "Checkout" entries share a
    // title and are told apart by id. The jump "d00d" shares that title too, but its "jump"
    // subtitle already differs, so it gets no id.
    const std::vector<ResumeEntry> history = {past("11112222-x", "/src/shop", "Checkout", "claude"),
                                              past("33334444-y", "/home/me/shop", "Checkout", "claude"),
                                              past("55556666-z", "/src/shop", "Refunds", "claude")};
    struct Row
    {
        const char* id;
        const char* title;
        const char* subtitle;
    };
    const Row rows[] = {
        {"jump-7f3a9c21-aaaa", "webapp", "jump \u00B7 Claude \u00B7 7f3a9c21"},
        {"jump-0b44e1d9-bbbb", "webapp", "jump \u00B7 Claude \u00B7 0b44e1d9"},
        {"jump-c0ffee00-cccc", "webapp", "jump \u00B7 Codex"},
        {"jump-d00d", "shop \u00B7 Checkout", "jump \u00B7 Claude"},
        {"res-11112222-x", "shop \u00B7 Checkout", "resume \u00B7 11112222"},
        {"res-33334444-y", "shop \u00B7 Checkout", "resume \u00B7 33334444"},
        {"res-55556666-z", "shop \u00B7 Refunds", "resume"},
    };
    const auto hits = PaletteModel::hits(0, sessions, history, {});
    // With no pending requests, the one hit beyond these rows is the settings action.
    ASSERT_EQ(hits.size(), std::size(rows) + 1);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(hits[i].id, rows[i].id);
        EXPECT_EQ(hits[i].title.toStdString(), rows[i].title);
        EXPECT_EQ(hits[i].subtitle.value_or(QString()).toStdString(), rows[i].subtitle);
    }
    // What tells them apart can be typed to find one.
    EXPECT_EQ(ids(PaletteModel::hits(0, sessions, history, QStringLiteral("0b44"))),
              std::vector<std::string>{"jump-0b44e1d9-bbbb"});
}

TEST_F(PaletteModelTest, FilterKeepsOrderMatchesTitleOrSubtitleInLowerCaseUntrimmed)
{
    const std::vector<SessionActivity> sessions = {session("a", "webapp", std::nullopt, "Login fix"),
                                                   session("b", "Api", std::nullopt, std::nullopt, "codex")};
    const std::vector<ResumeEntry> history = {past("h1", "/src/pay", "Audit", "codex"),
                                              past("h2", "/src/web", "Dark mode", "claude")};
    struct Case
    {
        const char* query;
        std::vector<std::string> kept;
    };
    // Matching is case-insensitive and works on the title or subtitle, with order kept and the
    // query not trimmed. For example, " " keeps every hit whose title contains a space, such as
    // "Approve all 1 pending", but drops "Settings". " login" matches "webapp · Login fix" through
    // the space before "Login".
    const Case cases[] = {
        {"", {"jump-a", "jump-b", "res-h1", "res-h2", "act-settings", "act-approve"}},
        {"SeTt", {"act-settings"}},
        {"resume", {"res-h1", "res-h2"}},
        {"JUMP", {"jump-a", "jump-b"}},
        {"codex", {"jump-b"}},
        {"api", {"jump-b"}},
        {"web", {"jump-a", "res-h2"}},
        {" ", {"jump-a", "jump-b", "res-h1", "res-h2", "act-approve"}},
        {"approve", {"act-approve"}},
        {" login", {"jump-a"}},
        {"nothing like this", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(ids(PaletteModel::hits(1, sessions, history, QString::fromUtf8(c.query))), c.kept);
    }
}

TEST_F(PaletteModelTest, ReturnNeverApprovesEverythingUnlessItIsTheOnlyHitLeft)
{
    const std::vector<SessionActivity> one = {session("a", "webapp", std::nullopt, "Login fix")};
    struct Case
    {
        const char* name;
        std::size_t pending;
        std::vector<SessionActivity> sessions;
        const char* query;
        std::optional<std::string> runs;
    };
    // The rule that these cases trace: Return runs the first hit, except that approve-all is taken
    // only when it is the only hit left. With no sessions and two requests, the settings hit is
    // first and wins. The query "a" keeps "jump-a", which wins over "Approve all". A query that
    // keeps nothing gives no target.
    const Case cases[] = {
        {"first hit without requests", 0, one, "", "jump-a"},
        {"skips approve-all for the jump below it", 2, one, "", "jump-a"},
        {"skips approve-all for the settings", 2, {}, "", "act-settings"},
        {"approve-all chosen by the query", 2, one, "approve", "act-approve"},
        {"a query that keeps more than approve-all", 2, one, "a", "jump-a"},
        {"empty list", 2, one, "no such hit", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto hits = PaletteModel::hits(c.pending, c.sessions, {}, QString::fromUtf8(c.query));
        const auto target = PaletteModel::returnTarget(hits);
        ASSERT_EQ(target.has_value(), c.runs.has_value());
        if (target) {
            EXPECT_EQ(hits[*target].id, *c.runs);
        }
    }
}

TEST_F(PaletteModelTest, RunningEachKindCallsItsActionAndClosesAsItShould)
{
    struct Record
    {
        int approveAll = 0;
        // Whether the palette's gate lets approve-all through.
        bool gateOpen = true;
        std::vector<JumpRequest> jumps;
        std::vector<std::string> launches;
        int settings = 0;
        int closes = 0;
        std::vector<QString> failures;
    };
    // Records every call made through the returned actions. `launch` calls `done` at once with
    // `launches`, standing in for a terminal that did or did not start.
    const auto actionsFor = [](Record& r, bool launches) {
        PaletteModel::Actions a;
        a.approveAll = [&r] {
            ++r.approveAll;
            // Returning false means the gate held this approve-all back, so the palette must stay
            // open.
            return r.gateOpen;
        };
        a.jump = [&r](const JumpRequest& j) { r.jumps.push_back(j); };
        a.launch = [&r, launches](const std::string& line, const std::string& purpose, std::function<void(bool)> done) {
            r.launches.push_back(line + " | " + purpose);
            done(launches);
        };
        a.openSettings = [&r] { ++r.settings; };
        a.close = [&r] { ++r.closes; };
        a.failed = [&r](const QString& line) { r.failures.push_back(line); };
        return a;
    };
    // One history cwd holds a single quote, and one id starts with "-", to test quoting and
    // refusal.
    const auto hits = PaletteModel::hits(1,
                                         {session("a", "webapp", std::nullopt, "t")},
                                         {past("h1", "/w/o'brien", "t", "claude"), past("-rf", "/w", "t", "claude")},
                                         {});
    ASSERT_EQ(ids(hits), (std::vector<std::string>{"jump-a", "res-h1", "res--rf", "act-settings", "act-approve"}));

    Record approve;
    // `hits[4]` is approve-all; with a pending count of 1 it comes after the settings hit.
    PaletteModel::run(hits[4], actionsFor(approve, true));
    EXPECT_EQ(approve.approveAll, 1);
    EXPECT_EQ(approve.closes, 1);

    // While decisions are off (privacy hold, locked screen) approve-all decides nothing and the
    // palette stays; a row its gate holds back (not yet settled) leaves the palette open too.
    Record gated;
    auto closed = actionsFor(gated, true);
    // When decisions are not allowed, `approveAll` is never called at all.
    closed.decisionsAllowed = [] { return false; };
    PaletteModel::run(hits[4], closed);
    EXPECT_EQ(gated.approveAll, 0);
    EXPECT_EQ(gated.closes, 0);
    // Unlike the case above, `approveAll` is called here but returns false, and the palette stays
    // open.
    Record unsettled;
    unsettled.gateOpen = false;
    PaletteModel::run(hits[4], actionsFor(unsettled, true));
    EXPECT_EQ(unsettled.approveAll, 1);
    EXPECT_EQ(unsettled.closes, 0);

    Record jump;
    PaletteModel::run(hits[0], actionsFor(jump, true));
    ASSERT_EQ(jump.jumps.size(), 1u);
    EXPECT_EQ(jump.jumps[0].tty, "pts/a");
    EXPECT_EQ(jump.closes, 1);

    Record launched;
    PaletteModel::run(hits[1], actionsFor(launched, true));
    // Each argument is single-quoted. The quote inside "o'brien" closes the quoted string, is
    // given as an escaped quote, and reopens it, which yields 'o'\''brien'.
    EXPECT_EQ(launched.launches,
              std::vector<std::string>{"cd '/w/o'\\''brien' && claude --resume 'h1' | resuming the session"});
    EXPECT_EQ(launched.closes, 1);
    EXPECT_TRUE(launched.failures.empty());

    // A resume that does not start keeps the palette open and says why, in one line.
    Record failed;
    PaletteModel::run(hits[1], actionsFor(failed, false));
    // The launch was tried once; only its result was a failure.
    EXPECT_EQ(failed.launches.size(), 1u);
    EXPECT_EQ(failed.closes, 0);
    EXPECT_EQ(failed.failures, std::vector<QString>{resumeFailureLine(ResumeFailure::noTerminal)});

    // An id that would read as an option is never put on a command line; the log says a resume
    // was refused, without the id.
    Record refused;
    // Captures log output for the test's checks, so the test can see that the refusal was logged
    // without the id.
    ScopedLogCapture log;
    PaletteModel::run(hits[2], actionsFor(refused, true));
    EXPECT_TRUE(refused.launches.empty());
    EXPECT_EQ(refused.closes, 0);
    EXPECT_EQ(refused.failures, std::vector<QString>{resumeFailureLine(ResumeFailure::unsafe)});
    EXPECT_TRUE(log.contains("not resuming a claude session"));
    EXPECT_FALSE(log.contains("-rf"));

    Record settings;
    PaletteModel::run(hits[3], actionsFor(settings, true));
    EXPECT_EQ(settings.settings, 1);
    EXPECT_EQ(settings.closes, 1);
    // Opening the settings triggers none of the other actions.
    EXPECT_EQ(settings.approveAll + settings.jumps.size() + settings.launches.size(), 0u);
}

// A real store, and a palette over it whose jumps, launches and closes are recorded.
class PaletteViewTest : public ::testing::Test
{
protected:
    // The data folder is created before the store. With timers off, the store's time moves only
    // through `clock`. The approve-all test calls this again to get a fresh store for each case.
    void SetUp() override
    {
        fs::create_directories(CVPaths::data());
        auto options = EventStore::Options::standard();
        options.startTimers = false;
        store = std::make_unique<EventStore>(clock, options);
    }

    // Past sessions and the tray's files are read on the file workers: none may still be running
    // when the test's home goes or the process ends.
    void TearDown() override
    {
        EXPECT_TRUE(FileThreads::shared().waitForIdle(std::chrono::seconds(5)))
            << "a file read still runs after the test";
    }

    // Builds a shown view whose callbacks count into the fixture's fields. It then waits until the
    // history has loaded, so that the row lists tests compare against are complete.
    std::unique_ptr<PaletteView> open(std::vector<ResumeEntry> history = {}, DecisionGate* decisions = nullptr)
    {
        PaletteView::Options options;
        options.decisions = decisions;
        options.close = [this] { ++closes; };
        options.openSettings = [this] { ++settingsOpened; };
        options.loadHistory = [this, history] {
            ++historyLoads;
            return history;
        };
        options.jump = [this](const JumpRequest& request) { jumps.push_back(request); };
        // `done` is called at once with `launchSucceeds` as it stands at that moment, so tests can
        // switch the outcome between runs.
        options.launch = [this](const std::string&, const std::string&, std::function<void(bool)> done) {
            ++launches;
            done(launchSucceeds);
        };
        auto view = std::make_unique<PaletteView>(*store, options);
        view->show();
        QApplication::processEvents();
        EXPECT_TRUE(testing::spinUntil([&view] { return view->historyLoaded(); }));
        // The settle clock reads `settleNow` through `this`, so every later change a test makes to
        // it moves the clock approve-all sees.
        view->setClock(testClockPass(), [this] { return settleNow; });
        // The page has stood still long enough for approve-all to take a click or Return.
        settleNow += DecisionSettle::kSettleSeconds;
        return view;
    }

    // A local session with tty "pts/<id>". A host makes it remote, and remote sessions get no jump
    // hit.
    void notify(const std::string& id, std::optional<std::string> host = std::nullopt)
    {
        auto m = CVInbound::make(CVMessageType::notify, "claude", "UserPromptSubmit");
        m.sessionId = id;
        m.cwd = "/work/" + id;
        m.terminal = "kitty";
        m.tty = "pts/" + id;
        m.host = std::move(host);
        store->updateSession(m);
    }

    // Enqueues a Bash permission request with this id, for session "s-<id>". Its reply callback
    // appends the id to `replied`, so tests see which requests were answered and in what order.
    void request(const std::string& id)
    {
        auto m = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
        m.sessionId = "s-" + id;
        m.tool = "Bash";
        m.detail = "make";
        store->enqueue(PendingApproval{id, m, [this, id](const CVReply&) { replied.push_back(id); }, clock.now()});
    }

    static std::vector<std::string> rowIds(const PaletteView& view)
    {
        std::vector<std::string> out;
        for (const PaletteRow* row : view.rows())
            out.push_back(row->hit().id);
        return out;
    }

    TempHome home;
    testing::RecordingSound sound;
    ManualScheduler clock{1'800'000'000.0};
    std::unique_ptr<EventStore> store;
    int closes = 0;
    int settingsOpened = 0;
    int historyLoads = 0;
    int launches = 0;
    bool launchSucceeds = true;
    std::vector<JumpRequest> jumps;
    std::vector<std::string> replied;
    /// What approve-all reads as the time it has stood on screen.
    double settleNow = 1000;
};

TEST_F(PaletteViewTest, ListFollowsTheStoreWhileOpenAndRemoteSessionsGetNoJump)
{
    auto view = open({past("h1", "/src/pay", "Audit", "codex")});
    EXPECT_EQ(historyLoads, 1);
    EXPECT_EQ(rowIds(*view), (std::vector<std::string>{"res-h1", "act-settings"}));

    notify("s1");
    // The store's new session shows up while the view is open, placed before the past sessions.
    EXPECT_EQ(rowIds(*view), (std::vector<std::string>{"jump-s1", "res-h1", "act-settings"}));
    notify("far", "build@example");
    // The remote session adds no row.
    EXPECT_EQ(rowIds(*view), (std::vector<std::string>{"jump-s1", "res-h1", "act-settings"}));

    request("A");
    request("B");
    ASSERT_FALSE(view->rows().empty());
    EXPECT_EQ(view->rows().back()->hit().title, "Approve all 2 pending");
    // Answered elsewhere: the hit goes away by itself.
    store->approveAll(testRoad(), std::nullopt);
    // Once the store has answered everything, the approve-all hit is gone without the view being
    // touched.
    EXPECT_EQ(rowIds(*view), (std::vector<std::string>{"jump-s1", "res-h1", "act-settings"}));
    // Store changes rebuild the list but do not read the history again.
    EXPECT_EQ(historyLoads, 1);
}

// Past sessions are found on disk: a slow read leaves the palette open and answering, showing
// the live sessions, and the past ones join when read.
TEST_F(PaletteViewTest, AtALargeTextScaleTheListHoldsAsManyWholeRows)
{
    // Rows whose bottom lies inside the scrolling list's visible part.
    const auto wholeRows = [](const PaletteView& view) {
        // The view's scrolling list, whose viewport decides which rows show whole.
        const auto* scroll = view.findChild<QScrollArea*>();
        int whole = 0;
        for (const PaletteRow* row : view.rows()) {
            // Approve-all stands at the page's foot, outside the list, always whole.
            if (!scroll->viewport()->isAncestorOf(row)) {
                whole += row->isVisible() ? 1 : 0;
                continue;
            }
            // A row's bottom edge in viewport coordinates; it counts as whole only if that edge is
            // within the viewport's height.
            const int bottom = row->mapTo(scroll->viewport(), QPoint(0, row->height())).y();
            whole += row->isVisible() && bottom <= scroll->viewport()->height() ? 1 : 0;
        }
        return whole;
    };
    request("a");
    for (const char* id : {"s1", "s2", "s3"})
        notify(id);
    const std::vector<ResumeEntry> history = {past("h1", "/src/pay", "Audit", "codex"),
                                              past("h2", "/src/web", "Dark mode", "claude")};
    int atOne = 0;
    for (const double scale : {1.0, 1.6}) {
        SCOPED_TRACE(scale);
        // Set before the view is built, so the new view lays out at this scale.
        CVSettings::d().set(CVSettings::contentScale.key, scale);
        const auto view = open(history);
        view->adjustSize();
        QApplication::processEvents();
        const int whole = wholeRows(*view);
        if (scale == 1.0)
            atOne = whole;
        EXPECT_EQ(whole, atOne) << "of " << view->rows().size() << " rows";
        // Seven rows: three jumps, two resumes, the settings action and approve-all.
        EXPECT_EQ(view->rows().size(), 7u);
    }
    EXPECT_EQ(atOne, 7) << "every row shows at text scale 1";
}

TEST_F(PaletteViewTest, PastSessionsAreReadOffTheGuiThread)
{
    notify("s1");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    PaletteView::Options options;
    // The loader blocks until the test releases it, standing in for a read that hangs.
    options.loadHistory = [released, entry = past("h1", "/src/pay", "Audit", "codex")] {
        released.wait(); // transcripts on a hung disk
        return std::vector<ResumeEntry>{entry};
    };
    options.jump = [](const JumpRequest&) {};
    QElapsedTimer timer;
    timer.start();
    PaletteView view(*store, options);
    view.show();
    // Building and showing the view must not wait on the blocked read.
    EXPECT_LT(timer.elapsed(), 3000) << "opening does not wait for the read";
    bool ran = false;
    // A zero-delay timer firing shows that the GUI thread's event loop keeps running while the
    // read is blocked.
    QTimer::singleShot(0, [&ran] { ran = true; });
    EXPECT_TRUE(testing::spinUntil([&ran] { return ran; }));
    EXPECT_FALSE(view.historyLoaded());
    EXPECT_EQ(rowIds(view), (std::vector<std::string>{"jump-s1", "act-settings"}));

    // Releasing the read here also lets the fixture's teardown find the file workers idle.
    release.set_value();
    ASSERT_TRUE(testing::spinUntil([&view] { return view.historyLoaded(); }));
    // The past session joins in its place, between the live jump and the settings action.
    EXPECT_EQ(rowIds(view), (std::vector<std::string>{"jump-s1", "res-h1", "act-settings"}));
}

TEST_F(PaletteViewTest, TypingFiltersAndNothingMatchesOnlyForANonEmptyQuery)
{
    notify("s1");
    auto view = open({past("h1", "/src/pay", "Audit", "codex")});
    EXPECT_TRUE(view->field().hasFocus());
    EXPECT_EQ(view->field().placeholderText(), QStringLiteral("Jump, resume, approve\u2026"));
    // With an empty query, an empty list is not reported as "nothing matches".
    EXPECT_EQ(view->emptyText(), QString());

    QTest::keyClicks(&view->field(), QStringLiteral("SETT"));
    EXPECT_EQ(rowIds(*view), std::vector<std::string>{"act-settings"});
    view->field().clear();
    QTest::keyClicks(&view->field(), QStringLiteral("resume"));
    EXPECT_EQ(rowIds(*view), std::vector<std::string>{"res-h1"});
    EXPECT_EQ(view->rows().front()->subtitleText(), "resume");
    // Key clicks add to the existing query, which becomes "resumezzz" and matches nothing.
    QTest::keyClicks(&view->field(), QStringLiteral("zzz"));
    EXPECT_TRUE(view->rows().empty());
    EXPECT_EQ(view->emptyText(), "Nothing matches.");

    // Return on an empty list does nothing and keeps the query.
    QTest::keyClick(&view->field(), Qt::Key_Return);
    EXPECT_EQ(closes + settingsOpened + static_cast<int>(jumps.size()), 0);
    EXPECT_EQ(view->field().text(), "resumezzz");
}

// A resume that does not start leaves the palette open with the reason under the search field;
// the next hit run clears it.
TEST_F(PaletteViewTest, AFailedResumeIsSaidInThePaletteWhichStaysOpen)
{
    launchSucceeds = false;
    auto view = open({past("h1", "/src/pay", "Audit", "codex"), past("-rf", "/w", "Wipe", "claude")});
    EXPECT_EQ(view->noteText(), "");
    QTest::keyClicks(&view->field(), QStringLiteral("audit"));
    // "audit" leaves only the resume of "h1", so Return launches it. The launch fails, so nothing
    // closes.
    QTest::keyClick(&view->field(), Qt::Key_Return);
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(view->noteText(), resumeFailureLine(ResumeFailure::noTerminal));

    view->field().clear();
    QTest::keyClicks(&view->field(), QStringLiteral("wipe"));
    PaletteRow* unsafe = view->rows().front();
    ASSERT_EQ(unsafe->hit().id, "res--rf");
    // The "-rf" id is refused before any launch, so the launch count stays at 1 and the note names
    // the unsafe case.
    QTest::mouseClick(unsafe, Qt::LeftButton, {}, unsafe->rect().center());
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(view->noteText(), resumeFailureLine(ResumeFailure::unsafe));

    launchSucceeds = true;
    view->field().clear();
    QTest::keyClicks(&view->field(), QStringLiteral("audit"));
    // A launch that succeeds clears the note and closes the palette.
    QTest::keyClick(&view->field(), Qt::Key_Return);
    EXPECT_EQ(view->noteText(), "");
    EXPECT_EQ(closes, 1);
}

TEST_F(PaletteViewTest, ReturnJumpsRatherThanApprovingEverythingClicksRunAnyHit)
{
    notify("s1");
    request("A");
    auto view = open();
    ASSERT_EQ(rowIds(*view), (std::vector<std::string>{"jump-s1", "act-settings", "act-approve"}));

    QTest::keyClick(&view->field(), Qt::Key_Return);
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_EQ(jumps[0].tty, "pts/s1");
    // `close` only counts, so the same view stays in use for the rest of the test.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(store->pending().size(), 1u);
    EXPECT_TRUE(replied.empty());

    // Typed down to the approve-all hit, Return does approve, once the row has stood where the
    // shorter list left it.
    QTest::keyClicks(&view->field(), QStringLiteral("approve"));
    QTest::keyClick(&view->field(), Qt::Key_Return);
    // Typing changed the list and moved the approve-all row, so it has not yet stood long enough.
    EXPECT_EQ(store->pending().size(), 1u) << "the row moved up just now";
    settleNow += DecisionSettle::kSettleSeconds;
    QTest::keyClick(&view->field(), Qt::Key_Return);
    EXPECT_TRUE(store->pending().empty());
    EXPECT_EQ(replied, std::vector<std::string>{"A"});
    EXPECT_EQ(closes, 2);

    // A click runs the hit under the pointer.
    view->field().clear();
    // With no requests left, approve-all is gone and the last row of the full list is the settings
    // action.
    PaletteRow* settings = view->rows().back();
    ASSERT_EQ(settings->hit().id, "act-settings");
    QTest::mouseClick(settings, Qt::LeftButton, {}, settings->rect().center());
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(closes, 3);

    request("B");
    view->repaint();
    PaletteRow* approve = view->rows().back();
    ASSERT_EQ(approve->hit().id, "act-approve");
    QTest::mouseClick(approve, Qt::LeftButton, {}, approve->rect().center());
    // Request B brought approve-all back, so the row is new and the click is held.
    EXPECT_EQ(store->pending().size(), 1u) << "the row appeared just now";
    EXPECT_EQ(closes, 3);
    settleNow += DecisionSettle::kSettleSeconds;
    QTest::mouseClick(approve, Qt::LeftButton, {}, approve->rect().center());
    EXPECT_TRUE(store->pending().empty());
    EXPECT_EQ(closes, 4);
}

TEST_F(PaletteViewTest, ApproveAllIsOfferedOnlyWhileDecisionsAreOnAndDecidesWhatItShowedSettled)
{
    struct Case
    {
        const char* name;
        // Opens or closes the decision gate in one of two ways, so the same steps run against
        // each.
        std::function<void(DecisionGate&, bool closed)> close;
    };
    const std::vector<Case> cases{
        {"privacy hold", [this](DecisionGate&, bool closed) { store->setPrivacyHold(closed); }},
        {"screen locked", [](DecisionGate& gate, bool closed) { gate.setScreenLocked(closed); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store for each case, so requests and privacy hold do not carry over from the
        // previous case.
        SetUp();
        replied.clear();
        DecisionGate gate(*store);
        request("A");
        auto view = open({}, &gate);
        ASSERT_EQ(rowIds(*view).back(), "act-approve");

        c.close(gate, true);
        // While the gate is closed, approve-all is withdrawn and only the settings action is left.
        EXPECT_EQ(rowIds(*view), std::vector<std::string>{"act-settings"});
        // Neither Return nor anything typed reaches a decision while it is closed.
        QTest::keyClicks(&view->field(), QStringLiteral("approve"));
        QTest::keyClick(&view->field(), Qt::Key_Return);
        EXPECT_TRUE(replied.empty());
        EXPECT_EQ(store->pending().size(), 1u);

        c.close(gate, false);
        // The field still holds "approve", so reopening the gate shows approve-all alone.
        ASSERT_EQ(rowIds(*view), std::vector<std::string>{"act-approve"});
        settleNow += DecisionSettle::kSettleSeconds;
        view->repaint();
        // B arrives: what the row decides changed, so Return right after decides nothing, and
        // once the new count has stood it decides both.
        request("B");
        EXPECT_EQ(view->rows().back()->hit().title, "Approve all 2 pending");
        // Far less than a full settle period after the count changed.
        settleNow += 0.05;
        QTest::keyClick(&view->field(), Qt::Key_Return);
        EXPECT_TRUE(replied.empty());
        EXPECT_EQ(store->pending().size(), 2u);
        settleNow += DecisionSettle::kSettleSeconds;
        QTest::keyClick(&view->field(), Qt::Key_Return);
        EXPECT_EQ(replied, (std::vector<std::string>{"A", "B"}));
        EXPECT_TRUE(store->pending().empty());
    }
}

TEST_F(PaletteViewTest, ARequestArrivingMovesNoRowAndTheClickAimedAtARowDecidesNothing)
{
    // The pointer rests on the first session row of three; a request arrives and the click
    // comes a moment later: it lands on the session it was aimed at, and approve-all appears at
    // the foot, drawn waiting.
    notify("s1");
    notify("s2");
    notify("s3");
    auto view = open();
    // Row pointers and screen positions from before the request, to check that nothing moves when
    // it arrives.
    const std::vector<PaletteRow*> before = view->rows();
    ASSERT_EQ(rowIds(*view), (std::vector<std::string>{"jump-s1", "jump-s2", "jump-s3", "act-settings"}));
    std::vector<QPoint> places;
    for (PaletteRow* row : before)
        places.push_back(row->mapToGlobal(QPoint(0, 0)));
    PaletteRow* aimed = before.front();

    request("A");
    QApplication::processEvents();
    ASSERT_EQ(rowIds(*view),
              (std::vector<std::string>{"jump-s1", "jump-s2", "jump-s3", "act-settings", "act-approve"}));
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        // The same widget objects stay in place; the list is not rebuilt into new rows.
        EXPECT_EQ(view->rows()[i], before[i]);
        EXPECT_EQ(view->rows()[i]->mapToGlobal(QPoint(0, 0)), places[i]) << "a row moved";
    }
    PaletteRow* approve = view->approveAllRow();
    // Laid out below every row.
    EXPECT_TRUE(testing::spinUntil([&] { return approve->mapToGlobal(QPoint(0, 0)).y() > places.back().y(); }));
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(view->rows()[i]->mapToGlobal(QPoint(0, 0)), places[i]) << "a row moved";
    EXPECT_FALSE(approve->isEnabled()) << "drawn waiting";

    settleNow += 0.15;
    // Aimed at the first session row before the request arrived, the click still jumps to that
    // session.
    QTest::mouseClick(aimed, Qt::LeftButton, {}, aimed->rect().center());
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_EQ(jumps[0].tty, "pts/s1");
    EXPECT_TRUE(replied.empty());
    EXPECT_EQ(store->pending().size(), 1u);

    // A click, or Return with the row alone left, on the row itself before it settled decides
    // nothing either; once settled it does.
    QTest::mouseClick(approve, Qt::LeftButton, {}, approve->rect().center());
    // "approve all" leaves approve-all as the only hit, so Return is aimed at it.
    QTest::keyClicks(&view->field(), QStringLiteral("approve all"));
    QTest::keyClick(&view->field(), Qt::Key_Return);
    EXPECT_TRUE(replied.empty());
    settleNow += DecisionSettle::kSettleSeconds;
    // Has the view check the wait again against the advanced clock, before the row's enabled state
    // is tested.
    view->refreshWait();
    EXPECT_TRUE(approve->isEnabled());
    QTest::mouseClick(approve, Qt::LeftButton, {}, approve->rect().center());
    EXPECT_EQ(replied, std::vector<std::string>{"A"});
}

TEST_F(PaletteViewTest, ApproveAllCountsPermissionRequestsOnly)
{
    request("A");
    auto m = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
    m.sessionId = "s-Q";
    m.tool = "AskUserQuestion";
    // A question request; it is not a permission request, so approve-all does not count it.
    m.questions = std::vector<CVQuestion>{{"Which?", std::nullopt, false, {{"First", {}}}}};
    store->enqueue(PendingApproval{"Q", m, [this](const CVReply&) { replied.push_back("Q"); }, clock.now()});
    request("B");
    auto view = open();
    PaletteRow* approve = view->approveAllRow();
    ASSERT_TRUE(approve->isVisibleTo(view.get()));
    EXPECT_EQ(approve->hit().title, "Approve all 2 pending");
    // The fixture's `open` already advanced the settle clock, so the first click is accepted.
    QTest::mouseClick(approve, Qt::LeftButton, {}, approve->rect().center());
    EXPECT_EQ(replied, (std::vector<std::string>{"A", "B"}));
    ASSERT_EQ(store->pending().size(), 1u);
    EXPECT_EQ(store->pending().front().id, "Q") << "a question is answered on its own card";
    // With only the question left, approve-all is no longer shown.
    EXPECT_FALSE(approve->isVisibleTo(view.get()));
}

TEST_F(PaletteViewTest, ThePanelsPagesAreThePaletteAndTheTrayWhichTakesTheCompactDrops)
{
    int opened = 0;
    const PanelPages pages = PanelPages::standard([&] { ++opened; });
    QWidget parent;
    // The standard palette page must be a `PaletteView`; its last row is the settings action.
    auto* palette = dynamic_cast<PaletteView*>(pages.palette(
        *store, [this] { ++closes; }, &parent));
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(palette->rows().back()->hit().id, "act-settings");
    QTest::mouseClick(palette->rows().back(), Qt::LeftButton, {}, palette->rows().back()->rect().center());
    // Clicking settings reaches the callback given to `PanelPages::standard`, and the palette's
    // close as well.
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(closes, 1);

    ASSERT_NE(dynamic_cast<TrayView*>(pages.tray(
                  *store, [] {}, &parent)),
              nullptr);

    const fs::path dropped = home.path() / "dropped.txt";
    std::ofstream(dropped) << "x";
    const QUrl file = QUrl::fromLocalFile(QString::fromStdString(dropped.string()));
    int then = 0;
    // A web address is refused at once. A local file is accepted, and its callback runs later,
    // once the tray has taken it.
    EXPECT_FALSE(pages.dropFiles({QUrl(QStringLiteral("https://example.com/a.png"))}, [&] { ++then; }));
    EXPECT_TRUE(pages.dropFiles({file}, [&] { ++then; }));
    ASSERT_TRUE(testing::spinUntil([&] { return then == 1; }));
    EXPECT_TRUE(TrayStore::shared().items().contains(file));
    // Removed so the shared tray store does not keep this file after the test.
    TrayStore::shared().remove(file);
}

} // namespace
} // namespace corvelle
