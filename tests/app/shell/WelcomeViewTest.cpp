// The setup guide's agent rows, connect button and permission row, over scripted facts.
#include "app/shell/WelcomeView.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/FileThreads.h"
#include "app/settings/SectionCard.h"
#include "app/settings/SettingRow.h"
#include "app/shell/Welcome.h"
#include "core/agents/Agents.h"
#include "platform/AccessibilityTrust.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>

using namespace corvelle;
using namespace corvelle::testing;
using State = HookConnectionHealth::State;

namespace
{

/// Agents and their health as a test sets them, with a scripted "connect all". The agents are
/// read on a worker: a test changes them only while no read is under way.
struct Facts
{
    std::vector<AgentSpec> agents;
    std::map<std::string, State> states;
    WelcomeModel::ConnectOutcome next;
    int connects = 0;
    ManualAccessibilityTrust trust;
    /// Set when the agents or their configuration were read on the GUI thread.
    std::atomic<bool> readOnGuiThread = false;

    WelcomeView::Source source()
    {
        return {[this] {
                    noteThread();
                    return agents;
                },
                [this](const AgentSpec& agent) {
                    noteThread();
                    return states[agent.id];
                },
                [this](const std::vector<AgentSpec>&) {
                    ++connects;
                    return next;
                },
                &trust};
    }
    void noteThread()
    {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            readOnGuiThread = true;
    }
    void add(const char* id, State state)
    {
        agents.push_back(*Agents::byID(id));
        states[id] = state;
    }
};

// The read under way, if any, has come back.
bool settled(const WelcomeView& view)
{
    return spinUntil([&view] { return view.checked() && !view.reading(); });
}

std::vector<std::pair<QString, QString>> rows(const WelcomeView& view)
{
    std::vector<std::pair<QString, QString>> found;
    for (auto* row : view.findChild<SectionCard*>(QStringLiteral("agentsCard"))
                         ->card()
                         ->findChildren<SettingRow*>(QString(), Qt::FindDirectChildrenOnly))
        found.emplace_back(row->label()->text(), row->caption()->isVisibleTo(row) ? row->caption()->text() : QString());
    return found;
}

QString agentsFootnote(const WelcomeView& view)
{
    return view.findChild<SectionCard*>(QStringLiteral("agentsCard"))
        ->findChild<QLabel*>(QStringLiteral("sectionFootnote"))
        ->text();
}

TEST(WelcomeViewTest, AgentRowsAndButtonPerHealthState)
{
    TempHome home;
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, State>> agents;
        std::vector<std::pair<QString, QString>> rows;
        QString button;
        bool enabled;
    };
    const std::vector<Case> cases{
        {"none", {}, {{"No agent CLIs found yet", "Nothing has been changed on this computer."}}, "", false},
        {"one not connected",
         {{"claude", State::notConnected}},
         {{"Claude Code", "Not connected"}},
         "Connect 1 agent",
         true},
        {"every state",
         {{"claude", State::configured}, {"codex", State::needsRepair}, {"gemini", State::notConnected}},
         {{"Claude Code", "Configured"}, {"Codex", "Needs repair"}, {"Gemini CLI", "Not connected"}},
         "Connect 3 agents",
         true},
        {"all configured",
         {{"claude", State::configured}, {"codex", State::configured}},
         {{"Claude Code", "Configured"}, {"Codex", "Configured"}},
         "All connected",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Facts facts;
        for (const auto& [id, state] : c.agents)
            facts.add(id, state);
        WelcomeView view(facts.source(), {});
        ASSERT_TRUE(settled(view));
        EXPECT_EQ(rows(view), c.rows);
        EXPECT_EQ(view.findChild<QPushButton*>(QStringLiteral("connectButton"))->isVisibleTo(&view), !c.agents.empty());
        if (!c.agents.empty()) {
            EXPECT_EQ(view.findChild<QPushButton*>(QStringLiteral("connectButton"))->text(), c.button);
            EXPECT_EQ(view.findChild<QPushButton*>(QStringLiteral("connectButton"))->isEnabled(), c.enabled);
        }
        const QString footnote = agentsFootnote(view);
        EXPECT_EQ(footnote.startsWith("Install Claude Code"), c.agents.empty());
        // Connecting is offered with what it will do until every agent is connected, and then
        // the card says they are.
        EXPECT_EQ(footnote.startsWith("Review the exact changes"), c.enabled) << footnote.toStdString();
        EXPECT_EQ(footnote.startsWith("Every agent found is connected"), !c.agents.empty() && !c.enabled)
            << footnote.toStdString();
        EXPECT_FALSE(facts.readOnGuiThread);
    }
}

TEST(WelcomeViewTest, ConnectResultsErrorsAndCancel)
{
    TempHome home;
    Facts facts;
    facts.add("claude", State::notConnected);
    facts.add("codex", State::notConnected);
    WelcomeView view(facts.source(), {});
    ASSERT_TRUE(settled(view));

    facts.next = {WelcomeModel::ConnectOutcome::Kind::failed, QStringLiteral("/x changed since the preview."), {}};
    view.findChild<QPushButton*>(QStringLiteral("connectButton"))->click();
    EXPECT_EQ(facts.connects, 1);
    EXPECT_TRUE(view.findChild<QLabel*>(QStringLiteral("errorLabel"))->isVisibleTo(&view));
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("errorLabel"))->text(), "/x changed since the preview.");

    // A cancel changes nothing, the earlier error included.
    facts.next = {};
    view.connectAll();
    EXPECT_EQ(view.findChild<QLabel*>(QStringLiteral("errorLabel"))->text(), "/x changed since the preview.");
    EXPECT_EQ(rows(view)[0].second, "Not connected");

    // After a write the rows read "Configured" before the disk is read again.
    facts.next = {WelcomeModel::ConnectOutcome::Kind::written, std::nullopt, {"claude", "codex"}};
    view.connectAll();
    EXPECT_FALSE(view.findChild<QLabel*>(QStringLiteral("errorLabel"))->isVisibleTo(&view));
    EXPECT_EQ(rows(view),
              (std::vector<std::pair<QString, QString>>{{"Claude Code", "Configured"}, {"Codex", "Configured"}}));
    EXPECT_TRUE(agentsFootnote(view).startsWith("Every agent found is connected"))
        << agentsFootnote(view).toStdString();
}

TEST(WelcomeViewTest, PollFindsNewAgentsAndWhereShortcutsWork)
{
    TempHome home;
    Facts facts;
    WelcomeView view(facts.source(), {});
    ASSERT_TRUE(settled(view));
    // Nothing can be granted on this desktop, so the row offers no button at all.
    EXPECT_TRUE(view.findChild<SettingRow*>(QStringLiteral("shortcutsRow"))->findChildren<QPushButton*>().isEmpty());
    EXPECT_TRUE(view.findChild<SettingRow*>(QStringLiteral("shortcutsRow"))
                    ->caption()
                    ->text()
                    .startsWith("Work only while the panel has focus"));

    facts.add("codex", State::notConnected);
    facts.trust.setTrusted(true);
    view.refresh();
    // The agents are read on a worker.
    ASSERT_TRUE(settled(view));
    EXPECT_EQ(rows(view), (std::vector<std::pair<QString, QString>>{{"Codex", "Not connected"}}));
    EXPECT_TRUE(view.findChild<SettingRow*>(QStringLiteral("shortcutsRow"))
                    ->caption()
                    ->text()
                    .startsWith("Work in every application"));
    EXPECT_TRUE(view.findChild<SettingRow*>(QStringLiteral("shortcutsRow"))->findChildren<QPushButton*>().isEmpty());
    EXPECT_FALSE(facts.readOnGuiThread);
}

TEST(WelcomeViewTest, ShowsCheckingUntilTheFirstReadAndDropsAReadThatOutlivesIt)
{
    TempHome home;
    // The first read is held until the test lets it go.
    struct Gate
    {
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false;
        bool open = false;
        std::atomic<bool> onGuiThread = false;
    };
    auto gate = std::make_shared<Gate>();
    WelcomeView::Source source;
    source.detected = [gate] {
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            gate->onGuiThread = true;
        std::unique_lock guard(gate->lock);
        gate->entered = true;
        gate->changed.notify_all();
        gate->changed.wait(guard, [&] { return gate->open; });
        return std::vector<AgentSpec>{*Agents::byID("claude")};
    };
    source.health = [](const AgentSpec&) { return State::configured; };
    ManualAccessibilityTrust trust;
    source.trust = &trust;
    const auto release = [gate] {
        std::lock_guard guard(gate->lock);
        gate->open = true;
        gate->changed.notify_all();
    };
    const auto entered = [gate] {
        std::unique_lock guard(gate->lock);
        return gate->changed.wait_for(guard, std::chrono::seconds(5), [&] { return gate->entered; });
    };

    {
        WelcomeView view(source, {});
        ASSERT_TRUE(entered());
        // Made and shown while the read is held: the guide answers and says it is still looking.
        view.show();
        QCoreApplication::processEvents();
        EXPECT_FALSE(view.checked());
        EXPECT_EQ(rows(view),
                  (std::vector<std::pair<QString, QString>>{
                      {"Looking for agent CLIs\u2026", "Reading each agent's configuration."}}));
        EXPECT_FALSE(view.findChild<QPushButton*>(QStringLiteral("connectButton"))->isVisibleTo(&view));
        release();
        ASSERT_TRUE(settled(view));
        EXPECT_EQ(rows(view), (std::vector<std::pair<QString, QString>>{{"Claude Code", "Configured"}}));
        EXPECT_EQ(view.findChild<QPushButton*>(QStringLiteral("connectButton"))->text(), "All connected");
    }

    // A guide that goes while its read is held does not wait for it, and the late result finds
    // nothing of it (the sanitizer sees any use of the gone guide).
    ASSERT_TRUE(FileThreads::shared().waitForIdle(std::chrono::seconds(5)));
    {
        std::lock_guard guard(gate->lock);
        gate->entered = false;
        gate->open = false;
    }
    auto* view = new WelcomeView(source, {});
    ASSERT_TRUE(entered());
    const auto before = std::chrono::steady_clock::now();
    delete view;
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000))
        << "the guide waited for its read";
    release();
    ASSERT_TRUE(FileThreads::shared().waitForIdle(std::chrono::seconds(5)));
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(gate->onGuiThread);
}

TEST(WelcomeViewTest, OnlyTheFooterButtonMarksTheGuideSeen)
{
    TempHome home;
    Facts facts;
    Welcome::setSource(facts.source());
    Welcome::show();
    WelcomeView* first = Welcome::window();
    ASSERT_NE(first, nullptr);
    first->close();
    EXPECT_FALSE(CVSettings::d().boolValue(CVSettings::welcomeSeen.key));
    Welcome::show();
    EXPECT_EQ(Welcome::window(), first);
    ASSERT_TRUE(settled(*first));

    QPushButton* start = nullptr;
    for (auto* button : first->findChildren<QPushButton*>()) {
        if (button->text() == "Start using Corvelle")
            start = button;
    }
    ASSERT_NE(start, nullptr);
    start->click();
    EXPECT_TRUE(CVSettings::d().boolValue(CVSettings::welcomeSeen.key));
    EXPECT_FALSE(first->isVisible());

    // After a change of the text scale the guide opens built afresh at it, not half at the old.
    QPointer<WelcomeView> closed = first;
    CVSettings::d().set(CVSettings::contentScale.key, 1.6);
    Welcome::show();
    EXPECT_TRUE(closed.isNull());
    ASSERT_NE(Welcome::window(), nullptr);
    EXPECT_TRUE(Welcome::window()->isVisible());
    Welcome::reset();
    Welcome::setSource({});
}

TEST(WelcomeViewTest, NoRecordExtensionWithoutAnXServer)
{
    // The tests run on the offscreen platform: there is no X connection to observe keys with.
    X11AccessibilityTrust trust;
    EXPECT_FALSE(trust.isTrusted());
}

} // namespace

TEST(WelcomeViewTest, CardsKeepEqualMarginsWhetherThePageScrollsOrNot)
{
    // The scroller takes its width from the right side of the page; the cards must still sit as
    // far from the right edge as from the left.
    TempHome home;
    Facts facts;
    facts.add("claude", State::notConnected);
    for (const int height : {2000, 420}) {
        SCOPED_TRACE(height);
        WelcomeView view(facts.source(), [] {});
        view.resize(520, height);
        view.show();
        ASSERT_TRUE(settled(view));
        QCoreApplication::processEvents();
        QWidget* card = view.findChild<SectionCard*>(QStringLiteral("agentsCard"));
        const QPoint at = card->mapTo(&view, QPoint(0, 0));
        const int left = at.x();
        const int right = view.width() - (at.x() + card->width());
        EXPECT_EQ(left, 22);
        EXPECT_EQ(right, left);
    }
}

TEST(WelcomeViewTest, TheAgentsCardTakesTheHeightOfTheRowsTheWorkerFound)
{
    // The agents are read on a worker while the guide is shown; the rows its answer brings are
    // laid out with the answer, not in a later turn of the event loop, so the card is never
    // drawn or measured at the height of the rows it had.
    TempHome home;
    for (const int height : {2000, 420}) {
        SCOPED_TRACE(height);
        Facts facts;
        WelcomeView view(facts.source(), [] {});
        view.resize(520, height);
        view.show();
        ASSERT_TRUE(spinUntil([&view] { return !view.reading(); }));
        QCoreApplication::processEvents();
        // The events just handled may have started another read (the poll): the agents change
        // only once it is back.
        ASSERT_TRUE(settled(view));

        facts.add("claude", State::configured);
        facts.add("codex", State::needsRepair);
        facts.add("gemini", State::notConnected);
        view.refresh();
        // Only the answer is handled: no posted layout work runs after it.
        QDeadlineTimer deadline(10000);
        while (view.reading() && !deadline.hasExpired()) {
            QThread::msleep(5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        }
        ASSERT_FALSE(view.reading());
        ASSERT_EQ(rows(view).size(), 3u);
        SectionCard* card = view.findChild<SectionCard*>(QStringLiteral("agentsCard"));
        EXPECT_GE(card->height(), card->heightForWidth(card->width()));
        const int cardBottom = card->mapTo(&view, QPoint(0, card->height())).y();
        const int buttonTop =
            view.findChild<QPushButton*>(QStringLiteral("connectButton"))->mapTo(&view, QPoint(0, 0)).y();
        EXPECT_LE(cardBottom, buttonTop) << "the connect row below the card";
    }
}

namespace
{

// The row whose title is `title`, anywhere in the guide.
const SettingRow* rowTitled(const WelcomeView& view, const QString& title)
{
    for (const SettingRow* row : view.findChildren<SettingRow*>())
        if (row->label()->text() == title)
            return row;
    return nullptr;
}

// Where the last hint's row and its caption lie against the footer, in the window.
void expectHintClear(const WelcomeView& view)
{
    QPushButton* start = nullptr;
    for (auto* button : view.findChildren<QPushButton*>())
        if (button->text() == "Start using Corvelle")
            start = button;
    ASSERT_NE(start, nullptr);
    const QWidget* footer = start->parentWidget();
    const QRect footerRect(footer->mapTo(&view, QPoint(0, 0)), footer->size());
    const SettingRow* hint = rowTitled(view, QStringLiteral("Try it without an agent"));
    ASSERT_NE(hint, nullptr);
    for (const QWidget* part : {static_cast<const QWidget*>(hint), static_cast<const QWidget*>(hint->caption())}) {
        SCOPED_TRACE(part == hint ? "the row" : "its caption");
        const QRect rect(part->mapTo(&view, QPoint(0, 0)), part->size());
        EXPECT_FALSE(rect.intersects(footerRect))
            << "at " << rect.y() << "+" << rect.height() << ", the footer at " << footerRect.y();
        EXPECT_TRUE(view.rect().contains(rect)) << "at " << rect.y() << "+" << rect.height();
    }
    // The row is as tall as what it holds needs at its width: a row squeezed shorter spills its
    // caption past its own bottom.
    EXPECT_GE(hint->height(), hint->heightForWidth(hint->width()));
}

// The guide opened as the application opens it and scrolled to the end of its page, at each text
// scale in `scales`: the last hint lies wholly above the footer, and stays there (with the page
// still at its end) while the guide reads the agents again every poll.
void expectLastHintClearOfTheFooter(std::initializer_list<double> scales)
{
    TempHome home;
    Facts facts;
    facts.add("claude", State::notConnected);
    // The kept window and its source end with the test, whichever way it leaves.
    struct Closing
    {
        ~Closing()
        {
            Welcome::reset();
            Welcome::setSource({});
        }
    } closing;
    for (const double scale : scales) {
        SCOPED_TRACE(scale);
        CVSettings::d().set(CVSettings::contentScale.key, scale);
        Welcome::reset();
        Welcome::setSource(facts.source());
        Welcome::show();
        ASSERT_NE(Welcome::window(), nullptr);
        WelcomeView& view = *Welcome::window();
        ASSERT_TRUE(settled(view));
        QCoreApplication::processEvents();
        auto* scroll = view.findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr);
        // Scrolled to the end as the page stands once laid out: its range may still grow meanwhile.
        QScrollBar* bar = scroll->verticalScrollBar();
        for (int turn = 0; turn < 10 && bar->value() != bar->maximum(); ++turn) {
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(bar->value(), bar->maximum());
        ASSERT_GT(bar->maximum(), 0) << "the page scrolls at this size";
        expectHintClear(view);
        for (int poll = 1; poll <= 2; ++poll) {
            SCOPED_TRACE(poll);
            view.refresh();
            ASSERT_TRUE(settled(view));
            QCoreApplication::processEvents();
            EXPECT_EQ(bar->value(), bar->maximum()) << "the page moved under a reader at its end";
            expectHintClear(view);
        }
    }
}

// What the guide shows of the text size: the title, the "Granted" mark's room and the footer
// button's text.
struct GuideMeasures
{
    double title = 0;
    QSize granted;
    double start = 0;
    int pages = 0;

    bool operator==(const GuideMeasures&) const = default;
};

GuideMeasures measure(const WelcomeView& view)
{
    GuideMeasures found;
    for (const QLabel* label : view.findChildren<QLabel*>())
        if (label->text() == "Corvelle" && label->isVisibleTo(&view))
            found.title = label->font().pointSizeF();
    if (const auto* mark = view.findChild<QWidget*>(QStringLiteral("grantedMark")))
        found.granted = mark->size();
    for (const QPushButton* button : view.findChildren<QPushButton*>())
        if (button->text() == "Start using Corvelle")
            found.start = button->font().pointSizeF();
    found.pages = int(view.findChildren<QScrollArea*>().size());
    return found;
}

} // namespace

TEST(WelcomeViewTest, TheOpenGuideFollowsANewTextSizeAtOnce)
{
    // Open while the text size changes (in the settings window), the guide takes the new size
    // whole, as a guide built at it: not its labels at the old size and what is drawn at paint
    // time at the new, with "Granted" cut short.
    TempHome home;
    Facts facts;
    facts.add("claude", State::notConnected);
    facts.trust.setTrusted(true);
    struct Case
    {
        double from;
        double to;
    };
    for (const Case& c : {Case{1.0, 1.6}, Case{1.6, 1.0}}) {
        SCOPED_TRACE(c.to);
        CVSettings::d().set(CVSettings::contentScale.key, c.from);
        WelcomeView view(facts.source(), [] {});
        view.resize(WelcomeView::kWidth, WelcomeView::kHeight);
        view.show();
        ASSERT_TRUE(settled(view));
        QCoreApplication::processEvents();
        const GuideMeasures before = measure(view);

        CVSettings::d().set(CVSettings::contentScale.key, c.to);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        WelcomeView fresh(facts.source(), [] {});
        ASSERT_TRUE(settled(fresh));
        const GuideMeasures now = measure(view);
        EXPECT_NE(now.title, before.title);
        EXPECT_EQ(now.title, measure(fresh).title);
        EXPECT_EQ(now.granted, measure(fresh).granted) << "the Granted mark keeps the room of the old size";
        EXPECT_EQ(now.start, measure(fresh).start);
        EXPECT_EQ(now.pages, 1) << "parts of the old size are left";
        // What it had read stays shown: the agent's row, not "Looking for agent CLIs".
        EXPECT_EQ(rows(view), (std::vector<std::pair<QString, QString>>{{"Claude Code", "Not connected"}}));
        // The rebuilt page still keeps its last hint clear of the footer at its end.
        QScrollBar* bar = view.findChild<QScrollArea*>()->verticalScrollBar();
        for (int turn = 0; turn < 10 && bar->value() != bar->maximum(); ++turn) {
            bar->setValue(bar->maximum());
            QCoreApplication::processEvents();
        }
        expectHintClear(view);
    }
}

TEST(WelcomeViewTest, ScrolledToItsEndTheLastHintIsClearOfTheFooter)
{
    expectLastHintClearOfTheFooter({1.0, 1.6});
}

// Run by the test below with two device pixels per point.
TEST(WelcomeViewTest, DISABLED_LastHintClearOfTheFooterAtTheScaleGiven)
{
    expectLastHintClearOfTheFooter({1.0, 1.6});
}

TEST(WelcomeViewTest, AtTwoDevicePixelsPerPointTheLastHintIsClearOfTheFooter)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A laptop's screen of two device pixels per point.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile screen(dir.filePath(QStringLiteral("screen.json")));
    ASSERT_TRUE(screen.open(QIODevice::WriteOnly));
    screen.write(R"({"screens": [{"name": "2x", "x": 0, "y": 0, "width": 1512, "height": 982, )"
                 R"("logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 2}]})");
    screen.close();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + screen.fileName());
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=WelcomeViewTest.DISABLED_LastHintClearOfTheFooterAtTheScaleGiven")});
    ASSERT_TRUE(child.waitForStarted(10000));
    ASSERT_TRUE(child.waitForFinished(120000));
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString() << child.readAllStandardError().toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}
