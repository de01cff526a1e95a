// The compact views beside the notch: what they derive from the store, which look wins on
// the right, when the left view's timer runs, and what a file dropped on them does.
#include "app/kit/FileDrop.h"
#include "app/kit/ReduceMotion.h"
#include "app/kit/SpriteClock.h"
#include "app/panel/NotchWindow.h"
#include "app/panel/PanelTestSupport.h"
#include "app/prefs/CVSettings.h"
#include "app/services/EventStore.h"
#include "app/views/CompactLeading.h"
#include "app/views/CompactState.h"
#include "app/views/CompactTrailing.h"
#include "app/views/TrayStore.h"
#include "app/views/TrayView.h"
#include "support/AppTestSupport.h"
#include "support/ControlRoadForTests.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>
#include <QTimer>

#include <algorithm>
#include <fstream>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

using Session = CompactState::Session;

CompactState withSessions(std::vector<Session> sessions)
{
    // Only sessions are set; every flag stays at its default and the pending list stays empty.
    CompactState state;
    state.sessions = std::move(sessions);
    return state;
}

TEST(CompactStateTest, DerivedFlagsAndCounts)
{
    const Session working{"w", SessionPhase::working, std::nullopt};
    const Session waiting{"a", SessionPhase::waiting, std::nullopt};
    const Session done{"d", SessionPhase::completed, std::nullopt};
    struct Case
    {
        const char* name;
        CompactState state;
        bool needsYou;
        bool anyRunning;
        bool attention;
        int waitingCount;
        int activeCount;
    };
    // Each of these states sets one field by hand, so a case shows what that field alone adds.
    CompactState escalated;
    escalated.escalated = true;
    CompactState codex;
    codex.codexQuestion = true;
    // One waiting session plus two requests from that same session. The expected waitingCount is
    // 2, not 3, so a session's own requests are not counted again on top of it.
    CompactState twoFromWaiting = withSessions({waiting});
    twoFromWaiting.pendingSessions = {std::string("a"), std::string("a")};
    CompactState pendingWithoutSession;
    pendingWithoutSession.pendingSessions = {std::nullopt};
    // Columns: needsYou, anyRunning, attention, waitingCount, activeCount. "working and finished"
    // expects activeCount 1, so a completed session does not count as active. A request naming no
    // session still counts once in both counts.
    const Case cases[] = {
        {"idle", CompactState{}, false, false, false, 0, 0},
        {"escalation alone draws attention", escalated, false, false, true, 0, 0},
        {"an open Codex question", codex, true, false, true, 0, 0},
        {"a waiting session", withSessions({waiting}), true, false, true, 1, 1},
        {"working and finished sessions", withSessions({working, done}), false, true, false, 0, 1},
        {"two requests from one waiting session count two", twoFromWaiting, true, false, true, 2, 2},
        {"a request naming no session", pendingWithoutSession, true, false, true, 1, 1},
        {"two working sessions",
         withSessions({working, Session{"w2", SessionPhase::working, {}}}),
         false,
         true,
         false,
         0,
         2},
    };
    // The trace names the failing case, since every case runs in one test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.state.needsYou(), c.needsYou);
        EXPECT_EQ(c.state.anyRunning(), c.anyRunning);
        EXPECT_EQ(c.state.attention(), c.attention);
        EXPECT_EQ(c.state.waitingCount(), c.waitingCount);
        EXPECT_EQ(c.state.activeCount(), c.activeCount);
    }
}

TEST(CompactStateTest, SweatsBeyondEightyFourPercentOfTheContextWindow)
{
    // The cases fit a 200'000-token window up to 200'000 tokens and a 1'000'000 window above it.
    // 168'000 is exactly 84% of 200'000 and does not sweat, 170'000 does, and 840'000 is 84% of
    // 1'000'000 and does not, while 850'000 does. So the bound is strict.
    const std::pair<std::int64_t, bool> cases[] = {
        {168'000, false},
        {170'000, true},
        {200'000, true},
        {200'001, false},
        {840'000, false},
        {850'000, true},
    };
    for (const auto& [tokens, sweat] : cases) {
        SCOPED_TRACE(tokens);
        EXPECT_EQ(withSessions({Session{"s", SessionPhase::working, tokens}}).sweat(), sweat);
    }
    // A session with no token count never sweats.
    EXPECT_FALSE(withSessions({Session{"s", SessionPhase::working, std::nullopt}}).sweat());
}

TEST(CompactStateTest, TrailingShowsTheFirstMatchingLook)
{
    using Kind = TrailingLook::Kind;
    const Session working{"w", SessionPhase::working, std::nullopt};
    const Session waiting{"a", SessionPhase::waiting, std::nullopt};
    struct Case
    {
        const char* name;
        CompactState state;
        Kind kind;
        int count;
        QString label;
    };
    // Sets every competing condition at once (undo, hold, a queue, a waiting and a working
    // session), so only precedence decides the look.
    CompactState undoOverAll = withSessions({waiting, working});
    undoOverAll.undo = true;
    undoOverAll.privacyHold = true;
    undoOverAll.pendingSessions = {std::string("a")};
    // The same state with undo cleared: the lock now wins over waiting and active, and its count
    // stays 0.
    CompactState held = undoOverAll;
    held.undo = false;
    // A privacy hold with nothing pending does not lock. The look falls through to the working
    // session and counts it.
    CompactState holdWithoutQueue = withSessions({working});
    holdWithoutQueue.privacyHold = true;
    CompactState waitingOverActive = withSessions({waiting, working});
    // Order checked: undo, then the lock when a hold has a queue, then waiting, then active, then
    // the dot. Only waiting and active carry a count, and their labels switch to the plural at
    // two.
    const Case cases[] = {
        {"undo wins over everything", undoOverAll, Kind::undo, 0, QStringLiteral("Undo the last decision")},
        {"a privacy hold with a queue shows the lock", held, Kind::lock, 0, QString()},
        {"a hold without a queue falls through", holdWithoutQueue, Kind::active, 1, QStringLiteral("1 active session")},
        {"waiting before active", waitingOverActive, Kind::waiting, 1, QStringLiteral("1 waiting for you")},
        {"two working",
         withSessions({working, Session{"x", SessionPhase::working, {}}}),
         Kind::active,
         2,
         QStringLiteral("2 active sessions")},
        {"nothing", withSessions({Session{"d", SessionPhase::completed, {}}}), Kind::dot, 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TrailingLook look = TrailingLook::of(c.state);
        EXPECT_EQ(look.kind, c.kind);
        EXPECT_EQ(look.count, c.count);
        EXPECT_EQ(look.accessibleName, c.label);
    }
}

TEST(CompactStateTest, LeadingMotionAndTimerRules)
{
    using Mood = PixelGhost::Mood;
    struct Case
    {
        const char* name;
        bool attention;
        bool running;
        bool still;
        std::int64_t tick;
        Mood mood;
        double dx, dy, opacity;
        bool amber;
        double dot;
        bool paused;
        const char* label;
    };
    // Worked ticks: attention shakes by dx +1 on tick 3 and -1 on tick 4. Working tick 9 is 1 mod
    // 4, so dy is -1. Working tick 6 is 2 mod 4, so no bob, and 6 mod 8 falls in the second half,
    // so the dot dims to 0.35. Idle ticks 5 and 6 fall either side of the six-tick breath, giving
    // 0.65 and 0.45.
    const Case cases[] = {
        {"attention shakes right on odd ticks",
         true,
         false,
         false,
         3,
         Mood::waiting,
         1,
         0,
         1,
         true,
         1,
         false,
         "Corvelle, something is waiting for you"},
        {"and left on even ones",
         true,
         true,
         false,
         4,
         Mood::waiting,
         -1,
         0,
         1,
         true,
         1,
         false,
         "Corvelle, something is waiting for you"},
        {"attention held still",
         true,
         false,
         true,
         3,
         Mood::waiting,
         0,
         0,
         1,
         true,
         1,
         false,
         "Corvelle, something is waiting for you"},
        {"working bobs up on ticks 0 and 1 of 4",
         false,
         true,
         false,
         9,
         Mood::working,
         0,
         -1,
         1,
         false,
         1,
         false,
         "Corvelle, agents working"},
        {"working, dot dims in the second half of 8",
         false,
         true,
         false,
         6,
         Mood::working,
         0,
         0,
         1,
         false,
         0.35,
         false,
         "Corvelle, agents working"},
        {"working held still keeps the dot",
         false,
         true,
         true,
         6,
         Mood::working,
         0,
         0,
         1,
         false,
         1,
         false,
         "Corvelle, agents working"},
        {"idle breathes: bright phase",
         false,
         false,
         false,
         5,
         Mood::idle,
         0,
         0,
         0.65,
         false,
         0,
         false,
         "Corvelle, idle"},
        {"idle breathes: dim phase", false, false, false, 6, Mood::idle, 0, 0, 0.45, false, 0, false, "Corvelle, idle"},
        {"idle and still pauses the timer",
         false,
         false,
         true,
         0,
         Mood::idle,
         0,
         0,
         0.65,
         false,
         0,
         true,
         "Corvelle, idle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LeadingLook look = LeadingLook::at(c.attention, c.running, c.still, c.tick);
        EXPECT_EQ(look.mood, c.mood);
        EXPECT_DOUBLE_EQ(look.dx, c.dx);
        EXPECT_DOUBLE_EQ(look.dy, c.dy);
        EXPECT_DOUBLE_EQ(look.opacity, c.opacity);
        EXPECT_EQ(look.dotAmber, c.amber);
        EXPECT_DOUBLE_EQ(look.dotOpacity, c.dot);
        // paused is checked for every case but is true only for idle and still. Attention or work
        // keeps the timer running even when held still.
        EXPECT_EQ(LeadingLook::paused(c.attention, c.running, c.still), c.paused);
        EXPECT_EQ(look.accessibleName, QString::fromUtf8(c.label));
    }
    // Still: reduce motion, or any style but classic; the interval follows the style alone.
    EXPECT_FALSE(LeadingLook::still(false, CVInterfaceStyle::classic));
    EXPECT_TRUE(LeadingLook::still(true, CVInterfaceStyle::classic));
    EXPECT_TRUE(LeadingLook::still(false, CVInterfaceStyle::studio));
    EXPECT_EQ(LeadingLook::intervalMs(CVInterfaceStyle::classic), 150);
    EXPECT_EQ(LeadingLook::intervalMs(CVInterfaceStyle::aurora), 1000);
    // 0.9 s of breathing per phase: six ticks of 0.15 s.
    EXPECT_EQ(LeadingLook::tick(0.9), 6);
    EXPECT_EQ(LeadingLook::tick(0.89), 5);
}

class CompactViewsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reduce motion reads as on for every test here, unless a test installs another probe.
        ReduceMotion::setDesktopProbe([] { return std::optional<bool>(true); });
        std::filesystem::create_directories(CVPaths::data());
        auto options = EventStore::Options::standard();
        options.startTimers = false;
        store = std::make_unique<EventStore>(clock, options);
    }
    // Drops the store and clears the probe, so the reduce-motion answer does not carry into later
    // tests.
    void TearDown() override
    {
        store.reset();
        ReduceMotion::setDesktopProbe({});
    }

    // Files dropped are recorded; the tray has them at once.
    PanelPages::DropFiles recordingDrop()
    {
        // Records the URLs and runs the continuation at once, then reports success, so the view's
        // follow-up (opening the tray) happens within the drop.
        return [this](const QList<QUrl>& files, std::function<void()> then) {
            dropped.append(files);
            then();
            return true;
        };
    }

    // A drag entering the view and dropping, as the window system delivers them.
    static bool dragAndDrop(QWidget& view, const QList<QUrl>& urls)
    {
        // The mime data lives on the stack for both events, which each hold only a pointer to it.
        QMimeData data;
        data.setUrls(urls);
        const QPoint middle = view.rect().center();
        QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &enter);
        // A refused enter gets no drop sent, just as the window system would send none, and the
        // helper reports false.
        if (!enter.isAccepted())
            return false;
        QDropEvent drop(QPointF(middle), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &drop);
        return drop.isAccepted();
    }

    TempHome home;
    RecordingSound sound;
    ManualScheduler clock;
    std::unique_ptr<EventStore> store;
    PanelState panelState;
    QList<QUrl> dropped;
};

TEST_F(CompactViewsTest, ADroppedLocalFileOpensTheTrayInPlaceOfTheWidgets)
{
    for (const bool leading : {true, false}) {
        SCOPED_TRACE(leading ? "leading" : "trailing");
        dropped.clear();
        // Resets the panel, because the previous pass's drop switched it to the tray.
        panelState.setShowTray(false);
        panelState.setShowWidgets(true);
        std::unique_ptr<QWidget> view;
        if (leading)
            view = std::make_unique<CompactLeading>(*store, panelState, recordingDrop());
        else
            view = std::make_unique<CompactTrailing>(*store, panelState, recordingDrop());
        // Sized to its hint so the center point used for the events lies inside the view.
        view->resize(view->sizeHint());

        // Remote schemes are refused at drag enter, so no drop follows and the panel is left as it
        // was.
        EXPECT_FALSE(dragAndDrop(*view, {QUrl(QStringLiteral("https://example.com/report.pdf"))}));
        EXPECT_FALSE(dragAndDrop(*view, {QUrl(QStringLiteral("sftp://host/report.pdf"))}));
        EXPECT_TRUE(dropped.isEmpty());
        EXPECT_FALSE(panelState.showTray());
        EXPECT_TRUE(panelState.showWidgets());

        // A local URL under the temporary home. The file itself is never written in this test.
        const QUrl file = QUrl::fromLocalFile(QString::fromStdString((home.path() / "notes.txt").string()));
        // A mix is accepted as a whole, but only the local URL is passed on.
        EXPECT_TRUE(dragAndDrop(*view, {QUrl(QStringLiteral("http://example.com/a")), file}));
        EXPECT_EQ(dropped, QList<QUrl>{file}) << "only the local file reaches the tray";
        EXPECT_TRUE(panelState.showTray());
        EXPECT_FALSE(panelState.showWidgets());
    }
}

// A file manager's drag offers copy, move and link and proposes the move; the panel keeps only
// the file's path, so every view that takes files answers with a copy (or a link), never the move
// that would let the source delete the original.
TEST_F(CompactViewsTest, EveryViewTakingFilesAnswersACopyOrALinkNeverAMove)
{
    // A real file on disk, so each view sees a local URL to an existing file.
    const std::filesystem::path path = home.path() / "kept.txt";
    std::ofstream(path) << "x";
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path.string()))});

    TrayStore tray;
    TrayView trayPage(tray);
    CompactLeading leading(*store, panelState, recordingDrop());
    CompactTrailing trailing(*store, panelState, recordingDrop());
    NotchWindow window;
    struct View
    {
        const char* name;
        QWidget* widget;
        bool takesTheDrop;
    };
    // The panel's window keeps a drag's moves coming; the drop itself is its views' business.
    for (const View& view : {View{"tray page", &trayPage, true},
                             View{"compact leading", &leading, true},
                             View{"compact trailing", &trailing, true},
                             View{"panel window", &window, false}}) {
        // Grows each view to at least 80 by 40, so the center is a real point inside even when the
        // size hint is small.
        view.widget->resize(view.widget->sizeHint().expandedTo(QSize(80, 40)));
        const QPoint middle = view.widget->rect().center();
        struct Offer
        {
            Qt::DropActions actions;
            Qt::DropAction answer;
        };
        // The expected answer prefers a copy, then a link, and refuses when only a move is
        // offered.
        for (const Offer& offer : {Offer{Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction},
                                   Offer{Qt::MoveAction | Qt::LinkAction, Qt::LinkAction},
                                   Offer{Qt::MoveAction, Qt::IgnoreAction}}) {
            SCOPED_TRACE(std::string(view.name) + ", offered " + std::to_string(int(offer.actions)));
            const bool taken = offer.answer != Qt::IgnoreAction;
            // Shift: the source proposes the move, as a file manager does for a plain drag.
            QDragEnterEvent enter(middle, offer.actions, &data, Qt::LeftButton, Qt::ShiftModifier);
            // Confirms the premise: with Shift held, Qt proposes the move, so any view that
            // accepted the proposal would answer a move.
            ASSERT_EQ(enter.proposedAction(), Qt::MoveAction);
            QApplication::sendEvent(view.widget, &enter);
            EXPECT_EQ(enter.isAccepted(), taken);
            if (taken) {
                EXPECT_EQ(enter.dropAction(), offer.answer);
            }

            QDragMoveEvent move(middle, offer.actions, &data, Qt::LeftButton, Qt::ShiftModifier);
            QApplication::sendEvent(view.widget, &move);
            EXPECT_EQ(move.isAccepted(), taken);
            if (taken) {
                EXPECT_EQ(move.dropAction(), offer.answer);
            }

            // The window is checked only for enter and move; no drop is sent to it.
            if (!view.takesTheDrop)
                continue;
            dropped.clear();
            QDropEvent drop(QPointF(middle), offer.actions, &data, Qt::LeftButton, Qt::ShiftModifier);
            QApplication::sendEvent(view.widget, &drop);
            EXPECT_EQ(drop.isAccepted(), taken);
            if (taken) {
                EXPECT_EQ(drop.dropAction(), offer.answer);
            }
            // The tray page files into its own TrayStore rather than through recordingDrop, so
            // `dropped` says nothing about it.
            if (view.widget != &trayPage) {
                EXPECT_EQ(dropped.isEmpty(), !taken) << "a drop refused keeps nothing";
            }
        }
    }
}

// Every drop handler goes through the one helper that never answers a move: a handler that
// accepted the action a source proposes would tell a file manager the file was moved.
TEST(FileDropSourceTest, NoViewAcceptsTheActionASourceProposes)
{
    // The helper's answers match the table in the test above: copy over link, and nothing when
    // only a move is offered.
    EXPECT_EQ(FileDrop::action(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction), Qt::CopyAction);
    EXPECT_EQ(FileDrop::action(Qt::MoveAction | Qt::LinkAction), Qt::LinkAction);
    EXPECT_EQ(FileDrop::action(Qt::MoveAction), Qt::IgnoreAction);

    int read = 0;
    // Walks every .cpp and .h file in the source tree compiled into the test, looking for a direct
    // call that would bypass FileDrop.
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::filesystem::path(CORVELLE_SOURCE_DIR) / "src")) {
        const auto extension = entry.path().extension();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h"))
            continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++read;
        EXPECT_EQ(text.find("acceptProposedAction"), std::string::npos)
            << entry.path() << " accepts the action the source proposes; take drops through FileDrop::accept";
    }
    // If no sources were found, the scan would pass with nothing read. Requiring more than 100
    // files makes a wrong path fail instead.
    EXPECT_GT(read, 100) << "the sources were not found under " << CORVELLE_SOURCE_DIR;
}

TEST_F(CompactViewsTest, TheViewsFollowTheStore)
{
    CompactLeading leading(*store, panelState, recordingDrop());
    CompactTrailing trailing(*store, panelState, recordingDrop());
    // At the start of an idle breath (six 0.15 s steps), so the picture next changes 0.9 s on;
    // read from the system clock, the next change was sometimes one step away.
    const double breath = 0.9 * 900'000'000 + 0.001 - SpriteClock::fromUnix(0);
    leading.setClock([breath] { return breath; });
    EXPECT_EQ(leading.accessibleName(), QStringLiteral("Corvelle, idle"));
    EXPECT_EQ(trailing.look().kind, TrailingLook::Kind::dot);
    // Classic without reduce motion keeps breathing while idle, waking only when the picture
    // changes (the breath lasts 0.9 s), never on every 0.15 s step.
    EXPECT_TRUE(leading.findChild<QTimer*>(QStringLiteral("redrawTimer"))->isActive());
    EXPECT_TRUE(leading.findChild<QTimer*>(QStringLiteral("redrawTimer"))->isSingleShot());
    EXPECT_GT(leading.findChild<QTimer*>(QStringLiteral("redrawTimer"))->interval(), 150);

    // Two pending requests; the trailing label takes the plural.
    store->enqueue(waitingRequest("r1", clock.now()));
    store->enqueue(waitingRequest("r2", clock.now()));
    ASSERT_EQ(store->pending().size(), 2u);
    // A burst of changes is one refresh in the next frame.
    EXPECT_TRUE(spinUntil([&] { return trailing.accessibleName() == QStringLiteral("2 waiting for you"); }));
    EXPECT_EQ(leading.accessibleName(), QStringLiteral("Corvelle, something is waiting for you"));
    EXPECT_EQ(trailing.look().kind, TrailingLook::Kind::waiting);

    // Empties the queue, then switches to focus, a non-classic style. Idle and still there pauses
    // the leading timer.
    while (!store->pending().empty())
        store->resolve(testRoad(), store->pending().front(), CVDecision::deny);
    CVSettings::d().set(QStringLiteral("interfaceStyle"), QStringLiteral("focus"));
    EXPECT_TRUE(spinUntil([&] { return trailing.look().kind == TrailingLook::Kind::dot; }));
    EXPECT_FALSE(leading.findChild<QTimer*>(QStringLiteral("redrawTimer"))->isActive()) << "idle and still under focus";
}

TEST_F(CompactViewsTest, IdleWithManySessionsArmsNoRepeatingTimer)
{
    // Twenty finished sessions and one that worked a minute ago: the views wake when that one
    // goes quiet, and then only when the idle picture changes.
    for (int i = 0; i < 20; ++i) {
        // Twenty sessions that end with Stop, so the store holds many sessions that do not keep
        // the views busy.
        auto done = CVInbound::make(CVMessageType::notify, "claude", "Stop");
        done.sessionId = "done-" + std::to_string(i);
        store->updateSession(done);
    }
    // The start of an idle breath (six 0.15 s steps), so the next change is 0.9 s away.
    const double breath = 0.9 * 900'000'000 + 0.001 - SpriteClock::fromUnix(0);
    for (const QString& style : {QStringLiteral("focus"), QStringLiteral("classic")}) {
        SCOPED_TRACE(style.toStdString());
        // Re-sent on each pass, because the previous pass left this session quiet.
        auto busy = CVInbound::make(CVMessageType::notify, "claude", "PreToolUse");
        busy.sessionId = "busy";
        store->updateSession(busy);
        // 60 s is inside the 90 s activity window, so the session still counts as active when the
        // views are built.
        clock.advance(60);
        CVSettings::d().set(QStringLiteral("interfaceStyle"), style);
        // Reduce motion now reads as off, so only the style decides whether the views hold still.
        ReduceMotion::setDesktopProbe([] { return std::optional<bool>(false); });
        CompactLeading leading(*store, panelState, recordingDrop());
        CompactTrailing trailing(*store, panelState, recordingDrop());
        leading.setClock([breath] { return breath; });
        EXPECT_EQ(trailing.look().kind, TrailingLook::Kind::active);
        // While a session is active, any running timer must be single-shot.
        for (QWidget* view : {static_cast<QWidget*>(&leading), static_cast<QWidget*>(&trailing)})
            for (const QTimer* timer : view->findChildren<QTimer*>()) {
                if (timer->isActive()) {
                    EXPECT_TRUE(timer->isSingleShot()) << "a repeating timer runs";
                }
            }

        // 60 + 31 = 91 s is past the 90 s window, so the busy session goes quiet. Toggling the
        // hold, either way round, is what makes the views read the store.
        clock.advance(31);
        store->setPrivacyHold(!store->privacyHold()); // any change: the views read the store again
        EXPECT_TRUE(spinUntil([&] { return trailing.look().kind == TrailingLook::Kind::dot; }));
        EXPECT_TRUE(spinUntil([&] { return leading.accessibleName() == QStringLiteral("Corvelle, idle"); }));
        for (QWidget* view : {static_cast<QWidget*>(&leading), static_cast<QWidget*>(&trailing)}) {
            for (const QTimer* timer : view->findChildren<QTimer*>()) {
                if (!timer->isActive())
                    continue;
                EXPECT_TRUE(timer->isSingleShot()) << "a repeating timer runs while idle";
                // The fixed clock puts the next change 0.9 s away. A floor of 600 ms leaves room
                // for time spent spinning while still catching a timer that fires before the
                // picture changes.
                EXPECT_GE(timer->remainingTime(), 600) << "a timer wakes before the picture changes";
            }
        }
    }
}

// The count of working sessions reads as bold in every style: the aurora style's rounded
// family draws its bold at this size no heavier than the others' regular.
TEST_F(CompactViewsTest, TheWorkingCountIsAsBoldInEveryStyle)
{
    // Two working sessions, so the trailing view shows the count 2.
    for (const char* id : {"one", "two"}) {
        auto busy = CVInbound::make(CVMessageType::notify, "claude", "PreToolUse");
        busy.sessionId = id;
        store->updateSession(busy);
    }
    // The ink of the drawn count: how much of the view its white digits cover.
    auto inkOfCount = [&](const QString& style) {
        // The style is set before the view is built, and each call renders a fresh view.
        CVSettings::d().set(QStringLiteral("interfaceStyle"), style);
        CompactTrailing trailing(*store, panelState, recordingDrop());
        trailing.resize(trailing.sizeHint());
        EXPECT_EQ(trailing.look().kind, TrailingLook::Kind::active);
        QImage image(trailing.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        // Drawn onto black, so every lit pixel comes from the view. Each pixel adds its brightest
        // channel divided by 255, so a fully white pixel adds 1.
        trailing.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        double ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink += std::max({qRed(image.pixel(x, y)), qGreen(image.pixel(x, y)), qBlue(image.pixel(x, y))}) / 255.0;
        return ink;
    };
    const double classic = inkOfCount(QStringLiteral("classic"));
    // Above 5 means the count really left ink. Otherwise a blank render in every style would pass
    // the comparison below.
    ASSERT_GT(classic, 5.0) << "the count is drawn";
    for (const QString& style : {QStringLiteral("focus"), QStringLiteral("aurora"), QStringLiteral("studio")}) {
        SCOPED_TRACE(style.toStdString());
        // Each other style must reach 85% of classic's ink. If classic measures 40, each other
        // style needs more than 34.
        EXPECT_GT(inkOfCount(style), 0.85 * classic);
    }
}

} // namespace
