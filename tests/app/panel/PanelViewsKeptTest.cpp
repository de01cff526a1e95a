// The panel's views outlive a collapse: what the user typed into a session's reply bar or into
// the Codex card's answer field is still there when the panel expands again.
#include "app/panel/NotchWindowPresenter.h"
#include "app/panel/PanelState.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/CodexQuestions.h"
#include "app/services/EventStore.h"
#include "app/settings/AgentRow.h"
#include "app/settings/IntegrationsPane.h"
#include "app/views/ActivityCard.h"
#include "app/views/CodexQuestionCard.h"
#include "app/views/ExpandedContent.h"
#include "app/views/SessionRow.h"
#include "core/base/Dates.h"
#include "core/base/Json.h"
#include "core/protocol/CVPaths.h"
#include "platform/AppLayout.h"
#include "support/AppTestSupport.h"
#include "support/ScriptedReview.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <ctime>
#include <fstream>

using namespace corvelle;
using namespace corvelle::testing;
namespace fs = std::filesystem;

namespace
{

// Builds one newline-ended JSON line with the time, the record type and the payload, which is the
// shape the Codex log file below is written in.
std::string logRecord(const std::string& type, const Json& payload, double when)
{
    return dumpJson({{"timestamp", formatIso8601(when, true)}, {"type", type}, {"payload", payload}}) + "\n";
}

class PanelViewsKeptTest : public ::testing::Test
{
protected:
    // The data folder and the style are in place before anything is built. Timers are off, so the
    // store changes only when the test polls it or advances the clock. The store is made before
    // the Codex questions and the presenter because each takes the one before it by reference.
    void SetUp() override
    {
        fs::create_directories(CVPaths::data());
        CVSettings::d().set(QStringLiteral("interfaceStyle"), QStringLiteral("focus"));
        auto options = EventStore::Options::standard();
        options.startTimers = false;
        store = std::make_unique<EventStore>(clock, options);
        codex = std::make_unique<CodexQuestions>(*store);
        presenter = std::make_unique<NotchWindowPresenter>(
            PanelContent::standard(*store, panelState, nullptr, nullptr, {}, codex.get()));
        presenter->setTransitions(PanelTransitions{});
    }

    // Destroys the objects in the reverse order they were built, so the presenter and the Codex
    // questions go before the store they refer to.
    void TearDown() override
    {
        presenter.reset();
        codex.reset();
        store.reset();
    }

    // Whether the expanded panel shows `text` in one of its labels.
    bool shows(const QString& text) const
    {
        // With no expanded view, nothing shows. A label counts only when it is visible within the
        // expanded view, so text on a hidden page does not match.
        if (!expanded())
            return false;
        for (const QLabel* label : expanded()->findChildren<QLabel*>())
            if (label->isVisibleTo(expanded()) && label->text() == text)
                return true;
        return false;
    }

    // Used in failure messages. It lists every label's text and marks the hidden ones.
    std::string labels() const
    {
        std::string all;
        if (expanded())
            for (const QLabel* label : expanded()->findChildren<QLabel*>())
                all += " [" + label->text().toStdString() + (label->isVisibleTo(expanded()) ? "" : " hidden") + "]";
        return all;
    }

    ExpandedContent* expanded() const
    {
        // The presenter has no window until its first expand, so the result is null before then.
        return presenter->window() ? presenter->window()->findChild<ExpandedContent*>() : nullptr;
    }

    // Collapses and expands again, letting every deferred deletion and refresh run between.
    void collapseAndExpand()
    {
        presenter->compact(screen);
        // The condition is never true, so the event loop runs for the whole 50 ms. This lets
        // deferred deletions and queued refreshes finish before the next step.
        spinUntil([] { return false; }, std::chrono::milliseconds(50));
        presenter->expand(screen);
        spinUntil([] { return false; }, std::chrono::milliseconds(50));
    }

    TempHome home;
    RecordingSound sound;
    // The manual clock starts at the real time, so records stamped relative to nowUnix() count as
    // recent.
    ManualScheduler clock{nowUnix()};
    std::unique_ptr<EventStore> store;
    PanelState panelState;
    std::unique_ptr<CodexQuestions> codex;
    std::unique_ptr<NotchWindowPresenter> presenter;
    const ScreenInfo screen{QStringLiteral("DP-1"), QRect(0, 0, 1280, 800), 0, 0};
};

TEST_F(PanelViewsKeptTest, AHalfTypedReplySurvivesCollapseAndExpand)
{
    for (const char* id : {"one", "two"}) {
        auto message = CVInbound::make(CVMessageType::notify, "claude", "Stop");
        message.sessionId = id;
        message.cwd = std::string("/work/") + id;
        store->updateSession(message);
    }
    clock.advance(5); // past the just-finished notice, to the list of both
    presenter->expand(screen);
    ASSERT_NE(expanded(), nullptr);
    // Rows may be built only after a later refresh, so the test waits until both sessions have
    // one.
    ASSERT_TRUE(spinUntil([&] { return expanded()->findChildren<SessionRow*>().size() == 2; }));
    SessionRow* row = expanded()->findChildren<SessionRow*>().front();
    // The session ID is kept because the rows after re-expansion are found by ID, not by position.
    const std::string session = row->session().sessionId;
    row->setDraft(QStringLiteral("please also run the linter and"));

    ExpandedContent* before = expanded();
    collapseAndExpand();
    // Comparing pointers shows the same widget came back. A rebuilt view would compare unequal
    // even if it held the same draft.
    EXPECT_EQ(expanded(), before) << "the expanded view is kept, not built again";
    SessionRow* again = nullptr;
    // The new row is found by its session ID; if several match, the last one found is used.
    for (SessionRow* candidate : expanded()->findChildren<SessionRow*>())
        if (candidate->session().sessionId == session)
            again = candidate;
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->draft(), QStringLiteral("please also run the linter and"));
}

TEST_F(PanelViewsKeptTest, TheCodexAnswerBeingTypedSurvivesCollapseAndExpand)
{
    // A live Codex session that asks a question in its log.
    const double now = std::floor(nowUnix());
    // The time is already rounded down to whole seconds, so this date and the timestamps written
    // below name the same second.
    const std::time_t seconds = static_cast<std::time_t>(now);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char day[32];
    // The folder path is the local date as zero-padded year/month/day, so the session is looked
    // for under today's folder.
    std::snprintf(day, sizeof day, "%04d/%02d/%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    const fs::path folder = home.path() / ".codex" / "sessions" / day;
    fs::create_directories(folder);
    Json questions = Json::array();
    questions.push_back({{"title", "Which database?"}, {"options", {"Postgres", "SQLite"}}});
    // The session record is dated 20 s ago and the question call 10 s ago, both in the recent past
    // on the manual clock.
    std::ofstream(folder / "rollout-q.jsonl")
        << logRecord("session_meta", {{"id", "sess-q"}, {"cwd", "/work/q"}}, now - 20)
        << logRecord("response_item",
                     {{"type", "function_call"},
                      {"name", "request_user_input"},
                      {"call_id", "call_q"},
                      {"arguments", dumpJson(Json{{"questions", questions}})}},
                     now - 10);
    // The store must see the session as live before the Codex poll. Waiting for the live ID first
    // ensures the question belongs to a known session.
    store->pollCodexActivity();
    ASSERT_TRUE(spinUntil([&] { return store->liveIDs().count("sess-q") == 1; }));
    codex->poll();
    ASSERT_TRUE(spinUntil([&] { return codex->question().has_value(); }));

    presenter->expand(screen);
    ASSERT_NE(expanded(), nullptr);
    ASSERT_TRUE(spinUntil([&] { return expanded()->findChild<CodexQuestionCard*>() != nullptr; }));
    CodexQuestionCard* card = expanded()->findChild<CodexQuestionCard*>();
    // A half-typed answer; the check after re-expansion compares this exact text.
    card->field()->setText(QStringLiteral("MariaDB, because the"));

    collapseAndExpand();
    ASSERT_NE(expanded()->findChild<CodexQuestionCard*>(), nullptr);
    // The card must be the same object, not a new card holding the same question.
    EXPECT_EQ(expanded()->findChild<CodexQuestionCard*>(), card) << "the card is kept";
    EXPECT_EQ(card->field()->text(), QStringLiteral("MariaDB, because the"));
}

TEST_F(PanelViewsKeptTest, TheIdleHintFollowsAnAgentConnectedWhileTheAppRuns)
{
    // An application bundle in the home, so that connecting installs its hook program.
    const fs::path contents = home.path() / "Corvelle.app" / "Contents";
    // The fake executable is empty, and the hook script just exits 0. Mode 0755 makes the script
    // runnable, and the override makes the app's layout come from this bundle instead of the test
    // binary.
    fs::create_directories(contents / "MacOS");
    fs::create_directories(contents / "Helpers");
    std::ofstream(contents / "MacOS" / "Corvelle") << "";
    std::ofstream(contents / "Helpers" / "corvelle-hook") << "#!/bin/sh\nexit 0\n";
    fs::permissions(contents / "Helpers" / "corvelle-hook", fs::perms(0755));
    AppLayout::setExecutableOverride(contents / "MacOS" / "Corvelle");
    fs::create_directories(home.path() / ".claude");
    // An empty Claude settings file and folder, so there is a configuration for connecting to
    // write into.
    std::ofstream(home.path() / ".claude" / "settings.json") << "{}\n";
    // The classic style's idle card carries the hint.
    CVSettings::d().set(QStringLiteral("interfaceStyle"), QStringLiteral("classic"));

    presenter->expand(screen);
    // idleHint(false) is the hint shown when no agent is connected. On failure, every label is
    // listed.
    ASSERT_TRUE(spinUntil([&] { return shows(ActivityCard::idleHint(false)); }))
        << "no agent is connected yet" << labels();

    IntegrationsPane pane;
    {
        // The scripted review lives only inside this block, so it covers just this click and ends
        // before the panel is collapsed.
        ScriptedReview review(true);
        AgentRow* claude = nullptr;
        for (AgentRow* row : pane.rows())
            if (row->spec().id == "claude")
                claude = row;
        ASSERT_NE(claude, nullptr);
        // Clicking the Claude row's primary button connects the agent. Revision 1 shows the pane
        // has recorded that one change.
        claude->findChild<QPushButton*>(QStringLiteral("primaryButton"))->click();
        ASSERT_TRUE(spinUntil([&] { return pane.revision() == 1; }));
    }

    // The next expansion tells the truth.
    collapseAndExpand();
    EXPECT_TRUE(spinUntil([&] { return shows(ActivityCard::idleHint(true)); }));
    EXPECT_FALSE(shows(ActivityCard::idleHint(false)));
    // Clears the override so the rest of the run uses the real application layout again.
    AppLayout::setExecutableOverride(std::nullopt);
}

TEST_F(PanelViewsKeptTest, ThePaletteClosesWithThePanelAndOpensEmpty)
{
    presenter->expand(screen);
    ASSERT_NE(expanded(), nullptr);
    // The palette's search field, while the palette shows.
    const auto paletteField = [&]() -> QLineEdit* {
        for (QLineEdit* field : expanded()->findChildren<QLineEdit*>())
            if (field->accessibleName() == QLatin1String("Search the palette") && field->isVisibleTo(expanded()))
                return field;
        return nullptr;
    };
    // The palette is opened through the expanded view itself, then a search is half typed into its
    // field.
    expanded()->togglePalette();
    ASSERT_TRUE(spinUntil([&] { return paletteField() != nullptr; }));
    paletteField()->setText(QStringLiteral("sett"));

    collapseAndExpand();
    // After collapse and expand, no page is shown over the session list.
    EXPECT_EQ(expanded()->shownPage(), ExpandedLayout::Page::none) << "the sessions show, not the palette";
    expanded()->togglePalette();
    ASSERT_TRUE(spinUntil([&] { return paletteField() != nullptr; }));
    // Reopening the palette gives an empty search field, not the text typed before the collapse.
    EXPECT_EQ(paletteField()->text(), QString());
}

} // namespace
