#include "app/views/PanelPreviews.h"

#include "app/kit/PreviewRegistry.h"
#include "app/panel/NotchWindowPresenter.h"
#include "app/panel/PanelState.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/CodexQuestions.h"
#include "app/services/CurrentPolicies.h"
#include "app/services/EventStore.h"
#include "app/services/SessionChecks.h"
#include "app/services/UsageModel.h"
#include "app/views/CompactLeading.h"
#include "app/views/CompactTrailing.h"
#include "app/views/ExpandedContent.h"
#include "app/views/PanelPages.h"
#include "app/views/PreviewSupport.h"
#include "app/views/SessionRow.h"
#include "core/base/Dates.h"
#include "core/base/Home.h"
#include "core/base/Json.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace corvelle
{
namespace
{

CVInbound notify(const std::string& session,
                 const std::string& event,
                 const std::string& task,
                 const std::string& home = "/home/me")
{
    auto message = CVInbound::make(CVMessageType::notify, "claude", event);
    message.sessionId = session;
    message.cwd = home + "/" + task;
    message.tool = "Bash";
    message.detail = "npm test";
    return message;
}

// The records' folder of the state whose saves fail, in the preview's private home.
std::filesystem::path unsavedFolder()
{
    return homeFolder() / ".local" / "share" / "corvelle";
}

bool spin(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(5000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

/// The panel's black shape with its views in it, over a store filled from the fixture.
class PanelPreview final : public QWidget
{
public:
    explicit PanelPreview(const QJsonObject& fixture)
        : m_clock(nowUnix())
    {
        // The screen the panel hangs from, less a bar across its top: the expanded view takes at
        // most what the panel window may take there.
        const QJsonObject screen = fixture.value(QStringLiteral("screen")).toObject();
        const QRect frame(
            0, 0, screen.value(QStringLiteral("width")).toInt(1512), screen.value(QStringLiteral("height")).toInt(982));
        const int topBar = screen.value(QStringLiteral("topBar")).toInt();
        const QRect workArea = frame.adjusted(0, topBar, 0, 0);
        m_mostHeight = NotchWindowPresenter::mostExpandedHeight(workArea);
        EventStore::Options options = previewStoreOptions(m_folder.path());
        if (fixture.value(QStringLiteral("unsaved")).toBool()) {
            // The records' folder that fails to save is named in the picture: one in the home the
            // preview runs in, made anew, reads as a user would see it ("~/…") at every run,
            // where the store's temporary folder has a new name each time.
            std::error_code ignored;
            std::filesystem::remove_all(unsavedFolder(), ignored);
            options.dataFolder = unsavedFolder();
        }
        std::filesystem::create_directories(options.dataFolder);
        if (fixture.contains(QStringLiteral("policiesProblem"))) {
            // Policies that read as broken, as the footer reads them; nothing on this machine is read.
            CurrentPolicies::Read read;
            read.policies.found = true;
            read.policies.problem = fixture.value(QStringLiteral("policiesProblem")).toString().toStdString();
            options.readRules = [read] { return read; };
        }
        m_store = std::make_unique<EventStore>(m_clock, options);
        spin([&] { return m_store->folderPolicies().known(); });
        m_codexQuestions = std::make_unique<CodexQuestions>(*m_store);
        fill(fixture, options.codexRoot);

        const bool compact = fixture.value(QStringLiteral("view")).toString() == QLatin1String("compact");
        if (compact) {
            auto* leading = new CompactLeading(*m_store, m_panelState, {}, this);
            auto* trailing = new CompactTrailing(*m_store, m_panelState, {}, this);
            const double fixed = nowUnix();
            leading->setClock([fixed] { return fixed; });
            trailing->setClock([fixed] { return fixed; });
            const int side = leading->sizeHint().width();
            const int bar = NotchWindowPresenter::kBarHeight;
            leading->setGeometry(kMargin, 0, side, bar);
            trailing->setGeometry(kMargin + side + NotchWindowPresenter::kVirtualGap, 0, side, bar);
            m_panel = QSize(2 * side + NotchWindowPresenter::kVirtualGap, bar);
            m_radius = 10;
        } else {
            ExpandedContent::Options panel;
            panel.screen = [frame, workArea] {
                return std::optional<ScreenInfo>(ScreenInfo{QStringLiteral("preview"), frame, 0, 0, workArea});
            };
            panel.anyConnected = [] { return true; };
            panel.codexQuestions = m_codexQuestions.get();
            if (fixture.value(QStringLiteral("usage")).toBool()) {
                // Two agents with two windows each: the widest row the chips have to fit.
                const double now = m_clock.now();
                std::vector<ProviderUsage> usage{
                    {"Claude", {{"5h", 42, now + 7500}, {"7d", 71.6, now + 3 * 86400 + 4 * 3600}}},
                    {"Codex", {{"5h", 12, now + 3 * 3600 + 59 * 60}, {"7d", 93, now + 5 * 86400 + 3600}}}};
                m_usage = std::make_unique<UsageModel>(
                    m_clock, [usage] { return usage; }, m_folder.path().toStdString());
                m_usage->refresh();
                // Read on a worker: the panel is built once the figures are there.
                spin([&] { return !m_usage->loading(); });
            }
            const QString page = fixture.value(QStringLiteral("page")).toString();
            if (page == QLatin1String("palette") || page == QLatin1String("tray"))
                panel.pages = PanelPages::standard();
            // The past sessions come back from the file threads a turn of the event loop later.
            panel.loadHistory = [context = QPointer<QObject>(this)](auto done) {
                QMetaObject::invokeMethod(
                    context, [done = std::move(done)] { done(previewHistoryEntries(6)); }, Qt::QueuedConnection);
            };
            // The history page's recap counts what its six recent sessions did today.
            previewTodayCounters(page == QLatin1String("history")
                                     ? std::map<std::string, int>{{"sessions", 6}, {"approved", 14}, {"replies", 1}}
                                     : std::map<std::string, int>{});
            auto* content = new ExpandedContent(*m_store, m_panelState, m_usage.get(), nullptr, std::move(panel), this);
            if (page == QLatin1String("history"))
                content->toggleHistory();
            else if (page == QLatin1String("palette"))
                content->togglePalette();
            else if (page == QLatin1String("tray"))
                content->toggleTray();
            QCoreApplication::processEvents();
            // The first session row with its reply field open, as a click on its reply button opens it.
            if (fixture.value(QStringLiteral("replying")).toBool()) {
                if (auto* row = content->findChild<SessionRow*>()) {
                    row->setHovering(true);
                    row->toggleReply();
                    row->setDraft(QStringLiteral("run the tests again"));
                }
                QCoreApplication::processEvents();
            }
            // A card shown while the panel width setting changes: it follows the new width.
            if (const int width = fixture.value(QStringLiteral("widthThen")).toInt(); width > 0) {
                // The view follows the change at once; the posted layout work settles before the picture.
                CVSettings::panelWidth.set(width);
                QCoreApplication::processEvents();
            }
            m_content = content;
            fit();
            m_radius = 18;
            // "scroll": "middle" or "end" shows every list of the panel scrolled there, once laid out.
            if (const QString scroll = fixture.value(QStringLiteral("scroll")).toString(); !scroll.isEmpty()) {
                QTimer::singleShot(0, content, [content, scroll] {
                    for (QAbstractScrollArea* area : content->findChildren<QAbstractScrollArea*>()) {
                        QScrollBar* bar = area->verticalScrollBar();
                        bar->setValue(scroll == QLatin1String("end") ? bar->maximum() : bar->maximum() / 2);
                    }
                });
            }
        }
        // The top of a grey screen with the panel hanging from it.
        m_size = QSize(m_panel.width() + 2 * kMargin, std::max(m_panel.height() + kMargin, 100));
        resize(m_size);
    }

    QSize sizeHint() const override
    {
        return m_size;
    }

protected:
    bool event(QEvent* event) override
    {
        // The panel window follows the content's wanted size; so does the picture. Shown, the
        // content's widgets take part in its layout and its size settles.
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
            fit();
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), QColor(0x6b, 0x7b, 0x8c));
        QPainterPath shape;
        shape.addRoundedRect(QRectF(QPointF(kMargin, -m_radius), QSizeF(m_panel.width(), m_panel.height() + m_radius)),
                             m_radius,
                             m_radius);
        painter.fillPath(shape, Qt::black);
    }

private:
    // Sizes the panel to what the content asks for. Layouts of widgets that were never shown keep
    // stale sizes (a hidden widget's change does not reach its parents), so they are renewed.
    void fit()
    {
        if (!m_content)
            return;
        for (QLayout* layout : m_content->findChildren<QLayout*>())
            layout->invalidate();
        if (QLayout* layout = m_content->layout())
            layout->invalidate();
        const QSize hint = m_content->sizeHint();
        const QSize panel(hint.width(), NotchWindowPresenter::kBarHeight + std::min(hint.height(), m_mostHeight));
        if (panel == m_panel && m_content->size() == panel)
            return;
        m_panel = panel;
        m_content->setGeometry(QRect(QPoint(kMargin, 0), m_panel));
        m_size = QSize(m_panel.width() + 2 * kMargin, std::max(m_panel.height() + kMargin, 100));
        resize(m_size);
        updateGeometry();
    }

    void fill(const QJsonObject& fixture, const std::filesystem::path& codexRoot)
    {
        const double now = m_clock.now();
        // A row offers its reply field only for a session whose folder is there.
        const bool replying = fixture.value(QStringLiteral("replying")).toBool();
        const std::string home =
            replying ? (std::filesystem::path(m_folder.path().toStdString()) / "me").string() : std::string("/home/me");
        if (replying) {
            for (const char* task : {"corvelle", "website"}) {
                std::filesystem::create_directories(std::filesystem::path(home) / task);
                spin([&] { return SessionChecks::shared().isFolder(home + "/" + task); });
            }
        }
        for (int i = 0; i < fixture.value(QStringLiteral("working")).toInt(); ++i)
            m_store->updateSession(
                notify("work-" + std::to_string(i), "PreToolUse", i == 0 ? "corvelle" : "website", home));
        // "commandLines": the first request runs a script of that many lines, taller than the
        // command block shows on a short screen.
        std::string firstCommand = "git push --force origin main";
        if (const int lines = fixture.value(QStringLiteral("commandLines")).toInt(); lines > 0) {
            static const char* const kSteps[] = {"npm ci",
                                                 "npm run lint",
                                                 "npm run build",
                                                 "npm test -- --runInBand",
                                                 "git add -A",
                                                 "git commit -m 'Release 2.4'",
                                                 "git tag v2.4.0"};
            firstCommand = "set -euo pipefail";
            for (int line = 1; line < lines; ++line)
                firstCommand += std::string("\n") + kSteps[(line - 1) % std::size(kSteps)];
        }
        for (int i = 0; i < fixture.value(QStringLiteral("pending")).toInt(); ++i) {
            auto message = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
            message.sessionId = "ask-" + std::to_string(i);
            message.tool = "Bash";
            message.detail = i == 0 ? firstCommand : "npm install";
            message.cwd = "/home/me/corvelle";
            m_store->enqueue(PendingApproval{"request-" + std::to_string(i), message, [](const CVReply&) {}, now});
        }
        if (fixture.value(QStringLiteral("question")).toBool()) {
            auto message = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
            message.sessionId = "question";
            message.tool = "AskUserQuestion";
            message.cwd = "/home/me/corvelle";
            CVQuestion question;
            question.question = "Which test runner should the project use?";
            question.header = "Runner";
            question.options = {{"Vitest", std::string("Fast, native ES modules")}, {"Jest", std::nullopt}};
            message.questions = std::vector<CVQuestion>{question};
            m_store->enqueue(PendingApproval{"question-1", message, [](const CVReply&) {}, now});
        }
        // Two questions of three described options each, as an agent asks before a change.
        if (fixture.value(QStringLiteral("twoQuestions")).toBool()) {
            auto message = CVInbound::make(CVMessageType::request, "claude", "PermissionRequest");
            message.sessionId = "questions";
            message.tool = "AskUserQuestion";
            message.cwd = "/home/me/corvelle";
            CVQuestion runner;
            runner.question = "Which test runner should the project use?";
            runner.options = {{"Vitest", std::string("Fast, native ES modules, the same config as Vite")},
                              {"Jest", std::string("The most used; needs a transform for ES modules")},
                              {"Node's own runner", std::string("Nothing to install; fewer matchers")}};
            CVQuestion layout;
            layout.question = "Where should the tests live?";
            layout.options = {{"Beside the code", std::string("src/foo.test.ts next to src/foo.ts")},
                              {"In a tests folder", std::string("tests/ mirrors src/")},
                              {"Both", std::string("Unit tests beside the code, the rest in tests/")}};
            message.questions = std::vector<CVQuestion>{runner, layout};
            m_store->enqueue(PendingApproval{"questions-1", message, [](const CVReply&) {}, now});
        }
        if (fixture.value(QStringLiteral("digest")).toBool()) {
            m_store->updateSession(notify("done-1", "Stop", "api"));
            m_store->updateSession(notify("done-2", "Stop", "docs"));
            // They finished while the user was away: their just-finished notice has run out by the
            // time the user is back, so the panel lists every session under the digest.
            m_clock.advance(30);
            m_store->showDigest(now - 3600);
        }
        if (fixture.value(QStringLiteral("codex")).toBool())
            openCodexQuestion(codexRoot, now);
        if (const int rows = fixture.value(QStringLiteral("timeline")).toInt(); rows > 0) {
            m_store->updateSession(notify("timeline", "PreToolUse", "corvelle"));
            for (int i = 0; i < rows; ++i) {
                const bool decision = i % 3 == 1;
                m_store->record(ActivityTimelineEntry(
                    "entry-" + std::to_string(i),
                    now - 600 + i * 30,
                    "timeline",
                    "claude",
                    ActivityTimelineEntry::Origin::hook,
                    decision ? ActivityTimelineEntry::Kind::approvalDecision : ActivityTimelineEntry::Kind::activity,
                    decision ? "Allowed" : "Ran the test suite after the change to the socket server",
                    i % 2 == 0 ? std::optional<std::string>("npm test -- --runInBand") : std::nullopt,
                    std::optional<std::string>("Bash"),
                    decision ? std::optional<std::string>("allow") : std::nullopt));
            }
            m_panelState.setTimelineSessionID("timeline");
        }
        if (fixture.value(QStringLiteral("hovering")).toBool())
            m_panelState.setHovering(true);
        if (fixture.value(QStringLiteral("unsaved")).toBool()) {
            // A folder where the timeline's file goes: its save fails as on a broken disk.
            std::filesystem::create_directories(unsavedFolder() / "activity-timeline.json");
            m_store->updateSession(notify("unsaved", "PreToolUse", "corvelle"));
            m_clock.advance(1);
            m_store->waitForWrites();
            spin([&] { return m_store->saveProblem().has_value(); });
        }
        QCoreApplication::processEvents();
    }

    // A Codex session log with an open question, as Codex writes it; the questions beside the
    // store find it by polling.
    void openCodexQuestion(const std::filesystem::path& root, double now)
    {
        const std::time_t seconds = static_cast<std::time_t>(now);
        std::tm local{};
        ::localtime_r(&seconds, &local);
        char day[32];
        std::snprintf(day, sizeof day, "%04d/%02d/%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        const auto folder = root / day;
        std::filesystem::create_directories(folder);
        auto record = [](const std::string& type, const Json& payload, double when) {
            return dumpJson({{"timestamp", formatIso8601(when, true)}, {"type", type}, {"payload", payload}}) + "\n";
        };
        Json questions = Json::array();
        questions.push_back({{"title", "Which branch should the release come from?"},
                             {"options", {"main", "release/2.4", "the current branch"}}});
        questions.push_back({{"title", "Anything else to know?"}, {"options", Json::array()}});
        std::ofstream(folder / "rollout-preview.jsonl")
            << record("session_meta", {{"id", "codex-preview"}, {"cwd", "/home/me/corvelle"}}, now - 60)
            << record("response_item",
                      {{"type", "function_call"},
                       {"name", "request_user_input"},
                       {"call_id", "call_preview"},
                       {"arguments", dumpJson(Json{{"questions", questions}})}},
                      now - 50);
        int changes = 0;
        QObject::connect(m_store.get(), &EventStore::changed, this, [&changes] { ++changes; });
        m_store->pollCodexActivity();
        spin([&] { return changes > 0; });
        m_codexQuestions->poll();
        spin([&] { return m_codexQuestions->question().has_value(); });
        QObject::disconnect(m_store.get(), &EventStore::changed, this, nullptr);
    }

    // Rows offer their reply field for as long as the preview is shown.
    ScopedPreviewTerminal m_terminal;
    QTemporaryDir m_folder;
    ManualScheduler m_clock;
    std::unique_ptr<EventStore> m_store;
    PanelState m_panelState;
    std::unique_ptr<CodexQuestions> m_codexQuestions;
    std::unique_ptr<UsageModel> m_usage;
    QPointer<ExpandedContent> m_content;
    static constexpr int kMargin = 24;
    QSize m_panel;
    QSize m_size;
    int m_radius = 10;
    int m_mostHeight = 0;
};

} // namespace

void registerPanelPreviews(PreviewRegistry& registry)
{
    const auto build = [](const QJsonObject& fixture) { return std::make_unique<PanelPreview>(fixture); };
    registry.addView(
        QStringLiteral("panel-compact"), QStringLiteral("the compact bar at the top of the screen"), build);
    const auto compact = [](QJsonObject fixture) {
        fixture.insert(QStringLiteral("view"), QStringLiteral("compact"));
        return fixture;
    };
    registry.addState(QStringLiteral("panel-compact"), QStringLiteral("idle"), compact({}));
    registry.addState(
        QStringLiteral("panel-compact"), QStringLiteral("requests"), compact({{QStringLiteral("pending"), 3}}));
    registry.addState(
        QStringLiteral("panel-compact"), QStringLiteral("busy"), compact({{QStringLiteral("working"), 2}}));
    registry.addState(QStringLiteral("panel-compact"),
                      QStringLiteral("busy-aurora"),
                      compact({{QStringLiteral("working"), 2},
                               {QStringLiteral("settings"),
                                QJsonObject{{QStringLiteral("interfaceStyle"), QStringLiteral("aurora")}}}}));

    registry.addView(QStringLiteral("panel-expanded"), QStringLiteral("the expanded panel"), build);
    registry.addState(QStringLiteral("panel-expanded"), QStringLiteral("idle"), QJsonObject{});
    registry.addState(QStringLiteral("panel-expanded"),
                      QStringLiteral("approval"),
                      QJsonObject{{QStringLiteral("pending"), 2}, {QStringLiteral("working"), 1}});
    registry.addState(
        QStringLiteral("panel-expanded"), QStringLiteral("question"), QJsonObject{{QStringLiteral("question"), true}});
    registry.addState(
        QStringLiteral("panel-expanded"), QStringLiteral("codex"), QJsonObject{{QStringLiteral("codex"), true}});
    registry.addState(QStringLiteral("panel-expanded"),
                      QStringLiteral("digest"),
                      QJsonObject{{QStringLiteral("digest"), true}, {QStringLiteral("working"), 1}});
    registry.addState(
        QStringLiteral("panel-expanded"), QStringLiteral("idle-usage"), QJsonObject{{QStringLiteral("usage"), true}});
    registry.addState(
        QStringLiteral("panel-expanded"), QStringLiteral("unsaved"), QJsonObject{{QStringLiteral("unsaved"), true}});
    registry.addState(QStringLiteral("panel-expanded"),
                      QStringLiteral("rules-broken"),
                      QJsonObject{{QStringLiteral("pending"), 2},
                                  {QStringLiteral("working"), 1},
                                  {QStringLiteral("policiesProblem"), QStringLiteral("it is empty")}});
    registry.addState(
        QStringLiteral("panel-expanded"), QStringLiteral("single"), QJsonObject{{QStringLiteral("working"), 1}});
    registry.addState(QStringLiteral("panel-expanded"),
                      QStringLiteral("list"),
                      QJsonObject{{QStringLiteral("working"), 3}, {QStringLiteral("hovering"), true}});
    registry.addState(
        QStringLiteral("panel-expanded"), QStringLiteral("timeline"), QJsonObject{{QStringLiteral("timeline"), 9}});
    registry.addState(QStringLiteral("panel-expanded"),
                      QStringLiteral("list-reply"),
                      QJsonObject{{QStringLiteral("working"), 3},
                                  {QStringLiteral("hovering"), true},
                                  {QStringLiteral("replying"), true}});
    // A short screen under a desktop bar: the panel is capped below what its content asks for,
    // and the lists give up their height.
    const QJsonObject shortScreen{
        {QStringLiteral("width"), 800}, {QStringLiteral("height"), 450}, {QStringLiteral("topBar"), 28}};
    // The timeline's list keeps to its own most height, which an 800×450 screen still holds at
    // the usual text size: a shorter one cuts it.
    const QJsonObject shorterScreen{
        {QStringLiteral("width"), 800}, {QStringLiteral("height"), 400}, {QStringLiteral("topBar"), 28}};
    registry.addState(QStringLiteral("panel-expanded"),
                      QStringLiteral("timeline-short-screen"),
                      QJsonObject{{QStringLiteral("timeline"), 14}, {QStringLiteral("screen"), shorterScreen}});
    registry.addState(QStringLiteral("panel-expanded"),
                      QStringLiteral("list-short-screen"),
                      QJsonObject{{QStringLiteral("working"), 8},
                                  {QStringLiteral("hovering"), true},
                                  {QStringLiteral("screen"), shortScreen}});
    registry.addState(QStringLiteral("panel-expanded"),
                      QStringLiteral("list-reply-short-screen"),
                      QJsonObject{{QStringLiteral("working"), 8},
                                  {QStringLiteral("hovering"), true},
                                  {QStringLiteral("replying"), true},
                                  {QStringLiteral("screen"), shortScreen}});
    registry.addState(QStringLiteral("panel-expanded"),
                      QStringLiteral("questions"),
                      QJsonObject{{QStringLiteral("twoQuestions"), true}});
    registry.addState(QStringLiteral("panel-expanded"),
                      QStringLiteral("questions-short-screen"),
                      QJsonObject{{QStringLiteral("twoQuestions"), true}, {QStringLiteral("screen"), shortScreen}});
    // More sessions than the list shows on a small laptop's screen (the list takes the room the
    // screen has, so a larger one shows all eleven): it names the ones below its edge.
    const QJsonObject smallLaptop{
        {QStringLiteral("width"), 1024}, {QStringLiteral("height"), 600}, {QStringLiteral("topBar"), 28}};
    registry.addState(QStringLiteral("panel-expanded"),
                      QStringLiteral("list-eleven"),
                      QJsonObject{{QStringLiteral("working"), 11},
                                  {QStringLiteral("hovering"), true},
                                  {QStringLiteral("screen"), smallLaptop}});
    // Scrolled: what has gone past the top edge is named as what waits below is.
    registry.addState(QStringLiteral("panel-expanded"),
                      QStringLiteral("list-eleven-scrolled-middle"),
                      QJsonObject{{QStringLiteral("working"), 11},
                                  {QStringLiteral("hovering"), true},
                                  {QStringLiteral("screen"), smallLaptop},
                                  {QStringLiteral("scroll"), QStringLiteral("middle")}});
    registry.addState(QStringLiteral("panel-expanded"),
                      QStringLiteral("questions-short-screen-scrolled-end"),
                      QJsonObject{{QStringLiteral("twoQuestions"), true},
                                  {QStringLiteral("screen"), shortScreen},
                                  {QStringLiteral("scroll"), QStringLiteral("end")}});
    // A script of thirteen lines: the panel grows to show all of it on a laptop's screen. One of
    // twenty on a short screen, with four requests waiting below it: its block shows what fits
    // in whole lines, and scrolls.
    registry.addState(QStringLiteral("panel-expanded"),
                      QStringLiteral("approval-long-command"),
                      QJsonObject{{QStringLiteral("pending"), 1}, {QStringLiteral("commandLines"), 13}});
    registry.addState(QStringLiteral("panel-expanded"),
                      QStringLiteral("approval-short-screen"),
                      QJsonObject{{QStringLiteral("pending"), 4},
                                  {QStringLiteral("commandLines"), 20},
                                  {QStringLiteral("screen"), shortScreen}});
    registry.addState(QStringLiteral("panel-expanded"),
                      QStringLiteral("history"),
                      QJsonObject{{QStringLiteral("page"), QStringLiteral("history")}});
    registry.addState(QStringLiteral("panel-expanded"),
                      QStringLiteral("palette"),
                      QJsonObject{{QStringLiteral("page"), QStringLiteral("palette")}, {QStringLiteral("working"), 2}});
    registry.addState(QStringLiteral("panel-expanded"),
                      QStringLiteral("tray"),
                      QJsonObject{{QStringLiteral("page"), QStringLiteral("tray")}});
    registry.addState(QStringLiteral("panel-expanded"),
                      QStringLiteral("approval-width-change"),
                      QJsonObject{{QStringLiteral("pending"), 1}, {QStringLiteral("widthThen"), 520}});
    registry.addState(QStringLiteral("panel-expanded"),
                      QStringLiteral("busy-studio"),
                      QJsonObject{{QStringLiteral("working"), 2},
                                  {QStringLiteral("settings"),
                                   QJsonObject{{QStringLiteral("interfaceStyle"), QStringLiteral("studio")}}}});
}

} // namespace corvelle
