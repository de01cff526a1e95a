// The expanded panel: its width beside a notch, which card wins, how the pages open and close
// one another, the history loads, and the card the decision keys reach.
#include "app/views/ExpandedContent.h"

#include "app/kit/ReduceMotion.h"
#include "app/kit/WideButton.h"
#include "app/panel/PanelTestSupport.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/EventStore.h"
#include "app/views/ActivityCard.h"
#include "app/views/ApprovalCard.h"
#include "app/views/SessionTimelineView.h"
#include "core/policy/Policies.h"
#include "core/records/StatsLog.h"
#include "support/AppTestSupport.h"
#include "support/ControlRoadForTests.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>
#include <QScopeGuard>

#include <fstream>

using namespace corvelle;
using namespace corvelle::testing;
using namespace corvelle::ExpandedLayout;

namespace
{

// Without a notch, the two wings split the width minus 16. Beside a notch they split the width
// minus 16 and minus the notch plus 24. For example, a 420 width with a 200-point notch gives (420
// - 16 - 224) / 2 = 90. When the notch leaves less than nothing, as in the last case, the wing is
// clamped to 0.
TEST(ExpandedLayoutTest, WidthBesideTheNotch)
{
    struct Case
    {
        const char* name;
        bool showsSomething;
        int effective;
        Notch notch;
        int width;
        int wing;
    };
    const Case cases[] = {
        {"200-point notch, idle: 420", false, 620, {200, 38}, 420, (420 - 16 - 224) / 2},
        {"240-point notch, idle: 460", false, 620, {240, 38}, 460, (460 - 16 - 264) / 2},
        {"idle but the effective width is smaller", false, 400, {240, 38}, 400, (400 - 16 - 264) / 2},
        {"no notch, idle: 420 and no widened gap", false, 620, {0, 0}, 420, (420 - 16) / 2},
        {"no notch, narrow setting", false, 300, {0, 0}, 300, (300 - 16) / 2},
        {"something shown takes the full width", true, 620, {200, 38}, 620, (620 - 16 - 224) / 2},
        {"a wing never goes below 0", true, 280, {400, 38}, 280, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = contentWidth(c.showsSomething, c.effective, c.notch);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(wingWidth(width, c.notch), c.wing);
    }
    // The header takes the notch's height, and 28 when there is no notch.
    EXPECT_EQ((Notch{200, 38}).headerHeight(), 38);
    EXPECT_EQ((Notch{0, 0}).headerHeight(), 28);
}

// The first three inputs outrank one another in order: requests, then a Codex question, then the
// timeline. The fourth, hover, turns a just-finished card into the full activity list, and with
// every input false the activity card shows.
TEST(ExpandedLayoutTest, CardPriority)
{
    struct Case
    {
        const char* name;
        CardInputs inputs;
        Card card;
    };
    const Case cases[] = {
        {"requests before everything", {true, true, true, false, true}, Card::approval},
        {"a Codex question waits for the queue", {false, true, true, false, true}, Card::codexQuestion},
        {"the timeline", {false, false, true, false, true}, Card::timeline},
        {"just finished, not hovered", {false, false, false, false, true}, Card::justFinished},
        {"just finished but hovered: the full list", {false, false, false, true, true}, Card::activity},
        {"nothing", {}, Card::activity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseCard(c.inputs), c.card);
    }
}

// Toggles each page from each starting page and checks the resulting flags, the timeline flag and
// whether a history load starts. It also checks which page shows with and without pending
// requests, and the effects of a timeline opening or a request arriving.
TEST(ExpandedLayoutTest, PageToggleMatrix)
{
    enum Toggle
    {
        palette,
        widgets,
        tray,
        history,
    };
    // Builds flags with at most the given page open; Page::none leaves all four closed.
    auto only = [](Page page) {
        PageFlags flags;
        flags.palette = page == Page::palette;
        flags.widgets = page == Page::widgets;
        flags.tray = page == Page::tray;
        flags.history = page == Page::history;
        return flags;
    };
    // The aggregate takes history in second place, so the arguments are reordered to read palette,
    // widgets, tray, history as the case table does. The fifth member is left false.
    auto flags = [](bool p, bool w, bool t, bool h) { return PageFlags{p, h, w, t, false}; };
    struct Case
    {
        Page open;
        Toggle toggle;
        PageFlags after;
    };
    // Opening widgets, tray or history closes every other page; the palette closes only history.
    const Case cases[] = {
        {Page::none, palette, flags(true, false, false, false)},
        {Page::none, widgets, flags(false, true, false, false)},
        {Page::none, tray, flags(false, false, true, false)},
        {Page::none, history, flags(false, false, false, true)},
        {Page::widgets, palette, flags(true, true, false, false)},
        {Page::tray, palette, flags(true, false, true, false)},
        {Page::history, palette, flags(true, false, false, false)},
        {Page::palette, palette, flags(false, false, false, false)},
        {Page::palette, widgets, flags(false, true, false, false)},
        {Page::tray, widgets, flags(false, true, false, false)},
        {Page::history, widgets, flags(false, true, false, false)},
        {Page::widgets, widgets, flags(false, false, false, false)},
        {Page::palette, tray, flags(false, false, true, false)},
        {Page::widgets, tray, flags(false, false, true, false)},
        {Page::history, tray, flags(false, false, true, false)},
        {Page::tray, tray, flags(false, false, false, false)},
        {Page::palette, history, flags(false, false, false, true)},
        {Page::widgets, history, flags(false, false, false, true)},
        {Page::tray, history, flags(false, false, false, true)},
        {Page::history, history, flags(false, false, false, false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "open " << static_cast<int>(c.open) << ", toggle " << c.toggle);
        PageFlags state = only(c.open);
        // Set before each toggle so the check below can see whether an opening page cleared it.
        state.timeline = true;
        bool loads = false;
        switch (c.toggle) {
        case palette:
            state.togglePalette();
            break;
        case widgets:
            state.toggleWidgets();
            break;
        case tray:
            state.toggleTray();
            break;
        case history:
            // Only the history toggle reports whether it starts a load.
            loads = state.toggleHistory();
            break;
        }
        // True when the toggled page ends up open rather than closed.
        const bool opened = (c.toggle == palette && c.after.palette) || (c.toggle == widgets && c.after.widgets)
                            || (c.toggle == tray && c.after.tray) || (c.toggle == history && c.after.history);
        EXPECT_EQ(state.timeline, !opened) << "a page that opens closes the timeline";
        EXPECT_EQ(state.palette, c.after.palette);
        EXPECT_EQ(state.widgets, c.after.widgets);
        EXPECT_EQ(state.tray, c.after.tray);
        EXPECT_EQ(state.history, c.after.history);
        // Toggling history when it is already open closes it and loads nothing. Every other start
        // opens it and loads.
        EXPECT_EQ(loads, c.toggle == history && c.open != Page::history) << "every opening of history loads";
    }

    // What shows: the palette even with requests; the other pages only without.
    struct Shown
    {
        PageFlags flags;
        bool pending;
        Page page;
    };
    // The palette shows even with requests pending. Widgets, tray and history show, in that order
    // of precedence, only while none are pending.
    const Shown shown[] = {
        {flags(true, true, true, true), true, Page::palette},
        {flags(false, true, true, true), false, Page::widgets},
        {flags(false, true, false, false), true, Page::none},
        {flags(false, false, true, true), false, Page::tray},
        {flags(false, false, true, false), true, Page::none},
        {flags(false, false, false, true), false, Page::history},
        {flags(false, false, false, true), true, Page::none},
    };
    for (const Shown& s : shown) {
        SCOPED_TRACE(static_cast<int>(s.page));
        EXPECT_EQ(s.flags.shown(s.pending), s.page);
    }

    // Opening a session's timeline clears every page flag.
    PageFlags open = flags(true, true, true, true);
    open.timelineOpened();
    EXPECT_FALSE(open.any()) << "a session's timeline closes every page";
    // Only history is closed by a request; widgets stays set.
    PageFlags asked = flags(false, true, false, true);
    asked.requestArrived();
    EXPECT_EQ(asked, flags(false, true, false, false)) << "a request closes history only";
}

TEST(ExpandedLayoutTest, AnimationByStyle)
{
    // Each style has its own curve. With reduced motion the one shown case uses a short ease-out,
    // and the card no longer scales in.
    EXPECT_EQ(contentAnimation(CVInterfaceStyle::classic, false), AnimationSpec::spring(0.36, 0.8));
    EXPECT_EQ(contentAnimation(CVInterfaceStyle::focus, false), AnimationSpec::easeInOut(0.2));
    EXPECT_EQ(contentAnimation(CVInterfaceStyle::aurora, false), AnimationSpec::spring(0.38, 0.96));
    EXPECT_EQ(contentAnimation(CVInterfaceStyle::studio, false), AnimationSpec::easeOut(0.18));
    EXPECT_EQ(contentAnimation(CVInterfaceStyle::aurora, true), AnimationSpec::easeOut(0.1));
    EXPECT_TRUE(cardScales(CVInterfaceStyle::classic, false));
    EXPECT_FALSE(cardScales(CVInterfaceStyle::classic, true));
    EXPECT_FALSE(cardScales(CVInterfaceStyle::focus, false));
}

class ExpandedContentTest : public ::testing::Test
{
protected:
    // The desktop probe is forced to report reduced motion. Timers are off so the store runs only
    // on the manual clock.
    void SetUp() override
    {
        ReduceMotion::setDesktopProbe([] { return std::optional<bool>(true); });
        std::filesystem::create_directories(CVPaths::data());
        auto options = EventStore::Options::standard();
        options.startTimers = false;
        store = std::make_unique<EventStore>(clock, options);
    }
    void TearDown() override
    {
        // The panel is built on `*store`, so it goes first.
        panel.reset();
        store.reset();
        ReduceMotion::setDesktopProbe({});
    }

    void build(bool withHistory = true)
    {
        ExpandedContent::Options options;
        options.screen = [this] { return screen; };
        if (withHistory)
            options.loadHistory = [this](std::function<void(std::vector<ResumeEntry>)> done) {
                loads.push_back(std::move(done));
            };
        panel = std::make_unique<ExpandedContent>(*store, panelState, nullptr, nullptr, std::move(options));
    }
    // Lets the panel's once-a-frame refresh run.
    static void settle()
    {
        // The predicate never holds, so this just runs the event loop for three frames.
        spinUntil([] { return false; }, std::chrono::milliseconds(3 * ExpandedContent::kFrameMs));
    }
    void request(const std::string& id)
    {
        store->enqueue(waitingRequest(id, clock.now()));
        settle();
    }
    static ResumeEntry entry(const std::string& id)
    {
        ResumeEntry e;
        e.id = id;
        e.source = "claude";
        e.cwd = "/tmp/project";
        e.task = "task " + id;
        return e;
    }

    TempHome home;
    RecordingSound sound;
    ManualScheduler clock;
    std::unique_ptr<EventStore> store;
    PanelState panelState;
    std::unique_ptr<ExpandedContent> panel;
    // A fake screen with a 200-point notch, 38 high. Tests change its notch width or remove it.
    std::optional<ScreenInfo> screen = ScreenInfo{QStringLiteral("fake"), QRect(0, 0, 1512, 982), 38, 200};
    std::vector<std::function<void(std::vector<ResumeEntry>)>> loads;
};

TEST_F(ExpandedContentTest, WidthFollowsTheFakeNotchAndWhatIsShown)
{
    build();
    EXPECT_EQ(panel->sizeHint().width(), 420);
    EXPECT_EQ(panel->wingWidth(), (420 - 16 - 224) / 2);
    screen->notchWidth = 240;
    // Opening and closing a page leaves none open but makes the panel take the changed notch
    // width: 240 gives 460.
    panel->toggleWidgets();
    panel->toggleWidgets();
    EXPECT_EQ(panel->sizeHint().width(), 460);
    request("r1");
    EXPECT_EQ(panel->sizeHint().width(), 620);
    // A pending request keeps the full 620 with no screen at all.
    screen.reset();
    EXPECT_EQ(panel->contentWidth(), 620);
}

TEST_F(ExpandedContentTest, TheFrontCardIsTheFirstRequestUnlessAPageCoversIt)
{
    build();
    EXPECT_EQ(panel->frontRequestID(), std::nullopt);
    // With no card, a decision key decides nothing.
    EXPECT_FALSE(panel->takeDecision(CVDecision::allow));
    request("r1");
    request("r2");
    request("r3");
    ASSERT_EQ(panel->shownCard(), Card::approval);
    EXPECT_EQ(panel->frontRequestID(), std::optional<std::string>("r1"));

    panel->togglePalette();
    EXPECT_EQ(panel->shownPage(), Page::palette) << "the palette stays in front of requests";
    // While the palette covers the card, keys reach no request and all three stay pending.
    EXPECT_EQ(panel->frontRequestID(), std::nullopt);
    EXPECT_FALSE(panel->takeDecision(CVDecision::deny));
    EXPECT_EQ(store->pending().size(), 3u);
    panel->togglePalette();

    // A key decides once the card has stood on screen, unchanged, for a moment.
    panel->show();
    // Polled because the key is refused until the card has settled; once it is taken, r1 is
    // denied.
    EXPECT_TRUE(spinUntil([&] { return panel->takeDecision(CVDecision::deny); }, std::chrono::seconds(10)));
    settle();
    ASSERT_EQ(store->pending().size(), 2u);
    EXPECT_EQ(store->pending().front().id, "r2");
    EXPECT_EQ(panel->frontRequestID(), std::optional<std::string>("r2")) << "a new card for the next request";
}

TEST_F(ExpandedContentTest, TheShownCardStaysWhileWhatItShowsStaysAndGoesWhenThatChanges)
{
    build();
    request("r1");
    // Kept to check that the same widget survives a change behind the front request.
    QWidget* first = panel->content();
    ASSERT_NE(dynamic_cast<ApprovalCard*>(first), nullptr);
    request("r2");
    EXPECT_EQ(panel->content(), first) << "a request behind the front one keeps the card";

    // Decided and replaced in one refresh: the decision keys reach the new card, never the old
    // one still waiting for its deletion.
    store->resolve(testRoad(), store->pending().front(), CVDecision::deny);
    // The new front request gets a new card widget, not the old one.
    settle();
    EXPECT_NE(panel->content(), first);
    EXPECT_EQ(panel->frontRequestID(), std::optional<std::string>("r2"));
    store->resolve(testRoad(), store->pending().front(), CVDecision::deny);
    settle();
    EXPECT_EQ(panel->shownCard(), Card::activity);
    EXPECT_EQ(panel->frontRequestID(), std::nullopt);
    EXPECT_FALSE(panel->takeDecision(CVDecision::allow));

    // Each session's timeline must be a distinct page reporting its own session id.
    for (const char* session : {"s1", "s2"}) {
        SCOPED_TRACE(session);
        panelState.setTimelineSessionID(std::string(session));
        settle();
        ASSERT_EQ(panel->shownCard(), Card::timeline);
        const auto* timeline = dynamic_cast<SessionTimelineView*>(panel->content());
        ASSERT_NE(timeline, nullptr);
        EXPECT_EQ(timeline->sessionID(), session) << "another session's timeline is a new page";
    }
}

TEST_F(ExpandedContentTest, ThePointerEnteringOrLeavingIsDrawnInTheNextTurnEvenRightAfterARefresh)
{
    // Other changes right after a refresh wait for the next frame; the user's own hover does not.
    build();
    // Two active sessions give the activity card both its single and its list layout to switch
    // between.
    for (const char* id : {"s1", "s2"}) {
        auto message = CVInbound::make(CVMessageType::notify, "claude", "UserPromptSubmit");
        message.sessionId = id;
        message.cwd = "/tmp/project";
        store->updateSession(message);
    }
    settle();
    auto* card = panel->findChild<ActivityCard*>();
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(card->layout(), ActivityCard::Layout::single);
    auto turn = [] {
        // Two turns of the event loop, with no waiting for a timer.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    };
    // Repeated to show the hover is drawn promptly every time, not just once.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        panelState.setHovering(true);
        turn();
        EXPECT_EQ(card->layout(), ActivityCard::Layout::list);
        panelState.setHovering(false);
        turn();
        EXPECT_EQ(card->layout(), ActivityCard::Layout::single);
    }
}

TEST_F(ExpandedContentTest, UnderTheAwayDigestEverySessionIsListedInEveryStyle)
{
    // The digest counts sessions that finished while the user was away: the panel under it lists
    // them, the one-session view of the classic style included, without a hover.
    build();
    const double since = clock.now();
    // Moves past `since` so the sessions count as happening while away.
    clock.advance(5);
    for (const auto& [id, event] : {std::pair("s1", "UserPromptSubmit"), {"s2", "Stop"}, {"s3", "Stop"}}) {
        auto message = CVInbound::make(CVMessageType::notify, "claude", event);
        message.sessionId = id;
        message.cwd = std::string("/tmp/") + id;
        store->updateSession(message);
    }
    // Their just-finished notice has run out by the time the user is back.
    clock.advance(30);
    // After 30 seconds the card falls back to its single layout without a hover.
    settle();
    auto* card = panel->findChild<ActivityCard*>();
    ASSERT_NE(card, nullptr);
    ASSERT_EQ(panel->shownCard(), Card::activity);
    ASSERT_EQ(card->layout(), ActivityCard::Layout::single);
    // The digest covers sessions since `since`, and its presence alone switches the card to the
    // list.
    store->showDigest(since);
    ASSERT_TRUE(store->digest().has_value());
    settle();
    card = panel->findChild<ActivityCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->layout(), ActivityCard::Layout::list) << *store->digest();
}

// Each delivered interrupt adds one to today's "interrupts" stat, so two signals give 2.
TEST_F(ExpandedContentTest, AnInterruptThatReachedTheAgentIsCounted)
{
    build();
    ASSERT_EQ(panel->shownCard(), Card::activity);
    auto* card = panel->findChild<ActivityCard*>();
    ASSERT_NE(card, nullptr);
    emit card->interruptDelivered(QStringLiteral("s1"));
    emit card->interruptDelivered(QStringLiteral("s1"));
    // Waits for the stats write before reading the log.
    store->waitForWrites();
    const auto today = StatsLog::today(clock.now());
    const auto interrupts = today.find("interrupts");
    ASSERT_NE(interrupts, today.end());
    EXPECT_EQ(interrupts->second, 2);
}

TEST_F(ExpandedContentTest, TheApprovalCardOverhangsBothEdgesAlike)
{
    // The card is 8 pt wider than the panel: its tint spans the panel exactly and its content
    // keeps the same inset from both edges, for a command and for a question form alike.
    CVQuestion question;
    question.question = "Which runner?";
    question.options = {{"pytest", std::nullopt}, {"unittest", std::nullopt}};
    const struct
    {
        const char* name;
        std::optional<std::vector<CVQuestion>> questions;
    } cases[] = {
        {"command", std::nullopt},
        {"question form", std::vector<CVQuestion>{question, question}},
    };
    build();
    // Placed in its window as the presenter places it.
    QWidget window;
    panel->setParent(&window);
    // The window would delete its child panel when destroyed, while the fixture's unique_ptr also
    // owns it. Detaching first leaves a single owner.
    const auto release = qScopeGuard([this] { panel->setParent(nullptr); });
    window.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name serves as the request id.
        PendingApproval approval = waitingRequest(c.name, clock.now());
        approval.inbound.questions = c.questions;
        store->enqueue(approval);
        settle();
        // As a child widget the panel is placed by hand at its wanted size, and the window matches
        // it.
        panel->setGeometry(QRect(QPoint(0, 0), panel->sizeHint()));
        window.resize(panel->size());
        panel->show();
        panel->layout()->activate();
        settle();

        auto* card = dynamic_cast<ApprovalCard*>(panel->content());
        ASSERT_NE(card, nullptr);
        ASSERT_EQ(panel->width(), 620);
        const QRect outer(card->mapTo(panel.get(), QPoint(0, 0)), card->size());
        // The card reaches 4 past each edge, 8 wider in all.
        EXPECT_EQ(outer.left(), -4);
        EXPECT_EQ(outer.right() + 1 - panel->width(), 4);
        QRect inner;
        for (QWidget* part : card->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (part->isVisibleTo(card))
                inner |= QRect(part->mapTo(panel.get(), QPoint(0, 0)), part->size());
        }
        // The visible content of the card keeps a 20 inset from both of the panel's edges.
        EXPECT_EQ(inner.left(), 20);
        EXPECT_EQ(panel->width() - (inner.right() + 1), 20);

        int left = panel->width();
        int right = 0;
        // Only buttons visible in the panel count; the outermost left and right edges must be
        // mirror images.
        for (WideButton* button : card->findChildren<WideButton*>()) {
            if (!button->isVisibleTo(panel.get()))
                continue;
            const QPoint at = button->mapTo(panel.get(), QPoint(0, 0));
            left = std::min(left, at.x());
            right = std::max(right, at.x() + button->width());
        }
        ASSERT_LT(left, right) << "the card shows its buttons";
        EXPECT_EQ(left, panel->width() - right) << "the buttons sit as far from either edge";

        // Clears the request so the next case's card is the front one.
        store->resolve(testRoad(), store->pending().front(), CVDecision::deny, std::nullopt);
        settle();
    }
}

TEST_F(ExpandedContentTest, OpenPagesAndTheApprovalCardFollowLiveSettings)
{
    // A change of the panel width, the text scale or the style while a page or card is open
    // reaches it: it is never left at the old width, fonts or colours. The width is taken at
    // once, as the view's wanted size reads the setting live: the panel never takes the new
    // width around a card laid out for the old one.
    build();
    // Reports -1 until the content has a laid-out width, then its maximum width.
    const auto shownWidth = [this] { return panel->content()->width() > 0 ? panel->content()->maximumWidth() : -1; };
    // The width shown once it has become `wanted`, or whatever it still is when time runs out.
    const auto widthBecomes = [&](int wanted) {
        spinUntil([&] { return shownWidth() == wanted; });
        return shownWidth();
    };
    const auto anyFontSize = [this] {
        double largest = 0;
        for (QWidget* part : panel->content()->findChildren<QWidget*>())
            largest = std::max(largest, part->font().pointSizeF());
        return largest;
    };
    request("r1");
    ASSERT_EQ(panel->shownCard(), Card::approval);
    // The approval card is the panel width plus its 8 of overhang.
    EXPECT_EQ(widthBecomes(620 + 8), 620 + 8);
    CVSettings::d().set(QStringLiteral("panelWidth"), 540);
    // Checked before the event loop runs, so the setting must already be read through the panel's
    // wanted size.
    EXPECT_EQ(shownWidth(), panel->sizeHint().width() + 8) << "the approval card, before any event is handled";
    EXPECT_EQ(widthBecomes(540 + 8), 540 + 8) << "the approval card";
    EXPECT_EQ(panel->sizeHint().width(), 540);
    store->resolve(testRoad(), store->pending().front(), CVDecision::deny, std::nullopt);
    settle();

    panel->toggleHistory();
    ASSERT_EQ(panel->shownPage(), Page::history);
    EXPECT_EQ(widthBecomes(540), 540);
    CVSettings::d().set(QStringLiteral("panelWidth"), 700);
    EXPECT_EQ(widthBecomes(700), 700) << "the history page";
    const double before = anyFontSize();
    CVSettings::d().set(QStringLiteral("contentScale"), 1.6);
    // The scale goes to 1.6; 1.4 leaves room for font rounding.
    spinUntil([&] { return anyFontSize() > before * 1.4; });
    EXPECT_GT(anyFontSize(), before * 1.4) << "the history page's text";
}

// Pages are kept in the shared panel state. A request hides pages but keeps the tray for after,
// closes history for good, and a timeline and a page each clear the other.
TEST_F(ExpandedContentTest, PagesThroughTheStoreAndUrgentCloses)
{
    build();
    panel->toggleWidgets();
    EXPECT_TRUE(panelState.showWidgets());
    EXPECT_EQ(panel->shownPage(), Page::widgets);
    panel->toggleTray();
    EXPECT_TRUE(panelState.showTray());
    EXPECT_FALSE(panelState.showWidgets());
    EXPECT_EQ(panel->shownPage(), Page::tray);

    request("r1");
    EXPECT_EQ(panel->shownPage(), Page::none) << "a request shows its card";
    // The tray flag stays set while hidden, so it shows again once the request is decided.
    EXPECT_TRUE(panelState.showTray()) << "and the tray comes back after";
    store->resolve(testRoad(), store->pending().front(), CVDecision::deny);
    settle();
    EXPECT_EQ(panel->shownPage(), Page::tray);

    panel->toggleHistory();
    EXPECT_EQ(panel->shownPage(), Page::history);
    request("r2");
    store->resolve(testRoad(), store->pending().front(), CVDecision::deny);
    settle();
    EXPECT_EQ(panel->shownPage(), Page::none) << "a request closes history for good";

    panel->toggleWidgets();
    panelState.setTimelineSessionID(std::string("s1"));
    settle();
    EXPECT_FALSE(panelState.showWidgets()) << "opening a timeline closes every page";
    EXPECT_EQ(panel->shownCard(), Card::timeline);
    panel->toggleTray();
    // The tray opening clears the timeline's session id.
    EXPECT_EQ(panelState.timelineSessionID(), std::nullopt) << "opening a page clears the timeline";
}

// Each opening of history starts a load. Only the completion of the latest opening is applied; any
// earlier one is dropped whatever order they answer in.
TEST_F(ExpandedContentTest, OnlyTheLatestHistoryLoadApplies)
{
    build();
    panel->toggleHistory();
    panel->toggleHistory();
    panel->toggleHistory();
    // Open, close, open: two openings, hence two loads.
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_TRUE(panel->historyLoading());

    // The first load answers late, after the second opening started: it is not applied.
    loads[0]({entry("old")});
    // The first load's late answer leaves the page loading and empty.
    EXPECT_TRUE(panel->historyLoading()) << "the newer load is still running";
    EXPECT_TRUE(panel->history().empty());
    loads[1]({entry("new")});
    EXPECT_FALSE(panel->historyLoading());
    ASSERT_EQ(panel->history().size(), 1u);
    EXPECT_EQ(panel->history().front().id, "new");

    // And the other order: the newest answers first, the older one later changes nothing.
    panel->toggleHistory();
    panel->toggleHistory();
    panel->toggleHistory();
    panel->toggleHistory();
    ASSERT_EQ(loads.size(), 4u);
    loads[3]({entry("newest")});
    loads[2]({entry("stale")});
    EXPECT_FALSE(panel->historyLoading());
    EXPECT_EQ(panel->history().front().id, "newest");

    // Without a loader the page has nothing to wait for: it is empty, not loading for ever.
    build(false);
    // With no loader, opening history leaves nothing loading.
    panel->toggleHistory();
    EXPECT_FALSE(panel->historyLoading());
}

// A record file that cannot be written is said in one line under the header until it saves.
TEST_F(ExpandedContentTest, ASaveThatFailsIsOneLineUntilItSaves)
{
    // No save has failed yet, so there is no line.
    build();
    EXPECT_TRUE(panel->saveText().isEmpty());
    // A folder where the timeline's file should be: every save of it fails.
    const auto blocked = CVPaths::data() / "activity-timeline.json";
    // A directory in place of the timeline's file makes each save of it fail.
    std::filesystem::create_directory(blocked);
    request("a");
    // Moves the manual clock so the store's save comes due.
    clock.advance(1);
    store->waitForWrites();
    ASSERT_TRUE(spinUntil([this] { return !panel->saveText().isEmpty(); }));
    EXPECT_EQ(panel->saveText(),
              QStringLiteral("Not saved: ~/.corvelle/data/activity-timeline.json is a folder, not a file \u2014 kept "
                             "in memory, retrying"));

    // With the folder gone, the next save succeeds and the line clears.
    std::filesystem::remove(blocked);
    clock.advance(2);
    store->waitForWrites();
    ASSERT_TRUE(spinUntil([this] { return panel->saveText().isEmpty(); }));
}

// While the per-folder policies cannot be used, every request waits on a card whatever bypass
// is set: a line under the card says so until the file reads again.
TEST_F(ExpandedContentTest, BrokenPoliciesAreSaidUnderTheCardWhileTheyLast)
{
    // No problem means no line; any problem text gives the fixed sentence.
    EXPECT_EQ(ExpandedContent::rulesLine(std::nullopt), std::nullopt);
    EXPECT_EQ(ExpandedContent::rulesLine("it is empty"),
              QStringLiteral("policies.json is not used: every folder is strict, no bypass (Settings says why)"));

    // Waits for the policies to be read first so the card starts without a line.
    ASSERT_TRUE(spinUntil([this] { return store->folderPolicies().known(); }));
    build();
    panel->show();
    request("a");
    EXPECT_TRUE(panel->rulesText().isEmpty());

    // An empty policies file makes them unusable, which shows the line.
    std::ofstream(Policies::url(), std::ios::trunc) << "";
    ASSERT_TRUE(spinUntil([this] { return !panel->rulesText().isEmpty(); }));
    EXPECT_EQ(panel->rulesText(), ExpandedContent::rulesLine(store->folderPolicies().policiesProblem()));
    panel->setGeometry(QRect(QPoint(0, 0), panel->sizeHint()));
    panel->layout()->activate();
    settle();
    auto* card = dynamic_cast<ApprovalCard*>(panel->content());
    ASSERT_NE(card, nullptr);
    QLabel* line = nullptr;
    for (QLabel* label : panel->findChildren<QLabel*>())
        if (label->text() == panel->rulesText())
            line = label;
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisibleTo(panel.get()));
    // The line's top is at or below the card's bottom, and its bottom is within the panel.
    EXPECT_GE(line->mapTo(panel.get(), QPoint(0, 0)).y(), card->mapTo(panel.get(), QPoint(0, card->height())).y())
        << "the line is the panel's footer, under the card";
    EXPECT_LE(line->mapTo(panel.get(), QPoint(0, line->height())).y(), panel->height());

    // "[]" is readable again, so the line goes away.
    std::ofstream(Policies::url(), std::ios::trunc) << "[]";
    ASSERT_TRUE(spinUntil([this] { return panel->rulesText().isEmpty(); }));
}

TEST_F(ExpandedContentTest, HeaderButtonsAndLines)
{
    build();
    QStringList labels;
    // The header buttons are checked by accessible name in their order.
    for (QWidget* button : panel->headerButtons())
        labels << button->accessibleName();
    EXPECT_EQ(labels,
              (QStringList{QStringLiteral("Music and calendar"),
                           QStringLiteral("File tray"),
                           QStringLiteral("Session history"),
                           QStringLiteral("Mute alerts"),
                           QStringLiteral("Settings")}));
    // Muting flips the stored setting, and the fourth button's name turns to its undo.
    panel->toggleSound();
    EXPECT_FALSE(CVSettings::soundEnabled());
    EXPECT_EQ(panel->headerButtons().at(3)->accessibleName(), QStringLiteral("Unmute alerts"));

    // An unknown style name makes the menu tick Classic.
    CVSettings::d().set(QStringLiteral("interfaceStyle"), QStringLiteral("neon"));
    EXPECT_EQ(panel->styleMenuTitles().front(), QStringLiteral("✓ Classic"));

    EXPECT_TRUE(panel->privacyText().isEmpty());
    // A hold with no held request shows no line.
    store->setPrivacyHold(true);
    settle();
    EXPECT_TRUE(panel->privacyText().isEmpty()) << "no line without a held request";
    request("a");
    request("b");
    request("c");
    EXPECT_EQ(panel->privacyText(), QStringLiteral("3 approvals held while screen sharing"));
    // The desktop's do-not-disturb takes over the hold: the line names it, not a shared screen.
    store->setPrivacyHold(true, true);
    settle();
    EXPECT_EQ(panel->privacyText(), QStringLiteral("3 approvals held while do not disturb is on"));
    EXPECT_TRUE(store->privacyHold());
    store->setPrivacyHold(true, false);
    settle();
    EXPECT_EQ(panel->privacyText(), QStringLiteral("3 approvals held while screen sharing"));
    EXPECT_EQ(ExpandedContent::holdLine(1, true), QStringLiteral("1 approval held while do not disturb is on"));
    // No usage model was given, so there is no usage row.
    EXPECT_FALSE(panel->showsUsageRow()) << "no usage model";
}

} // namespace
