#include "app/views/PagePreviews.h"

#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/PreviewRegistry.h"
#include "app/services/EventStore.h"
#include "app/views/HistoryPage.h"
#include "app/views/SessionTimelineView.h"
#include "core/base/Dates.h"
#include "core/base/Scheduler.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QJsonArray>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

namespace corvelle
{
namespace
{

// The panel's dark surface behind a page.
class PageBackdrop : public QWidget
{
public:
    PageBackdrop()
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
    }
    void host(QWidget* page)
    {
        layout()->addWidget(page);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), CVInterfaceStyle::current().surface());
    }
};

const char* const kTasks[] = {
    "Fix the flaky login test and add a regression case for expired tokens",
    "Refactor the payment service into smaller modules",
    "Why does the build take so long on CI?",
    "Add dark mode to the settings window",
    "Write the migration for the new audit table",
};
const char* const kFolders[] = {"/home/me/src/webapp", "/home/me/src/payments", "/srv/ci", "/home/me", "/"};

std::unique_ptr<QWidget> historyPage(const QJsonObject& fixture)
{
    auto backdrop = std::make_unique<PageBackdrop>();
    auto* page = new HistoryList(backdrop.get());
    std::vector<ResumeEntry> entries;
    const int count = fixture.value(QStringLiteral("count")).toInt(0);
    const double now = nowUnix();
    for (int i = 0; i < count; ++i) {
        entries.push_back({"019b1f6e-3c2a-7d40-9e1f-" + std::to_string(100000000000 + i),
                           i % 3 == 1 ? "codex" : "claude",
                           kFolders[i % 5],
                           kTasks[i % 5],
                           now - 60.0 * (7 + i * 47)});
    }
    page->setEntries(entries, fixture.value(QStringLiteral("loading")).toBool(false));
    if (fixture.value(QStringLiteral("hover")).toBool(false) && !page->rows().empty()) {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        QCoreApplication::sendEvent(page->rows().front(), &enter);
    }
    backdrop->host(page);
    return backdrop;
}

// Owns a store in a folder of its own, filled with one session's timeline.
class TimelinePreview final : public PageBackdrop
{
public:
    explicit TimelinePreview(const QJsonObject& fixture)
        : m_clock(nowUnix())
    {
        EventStore::Options options;
        options.dataFolder = m_folder.filePath(QStringLiteral("data")).toStdString();
        options.dataHome = m_folder.path().toStdString();
        options.codexRoot = m_folder.filePath(QStringLiteral("codex")).toStdString();
        options.claudeRoot = m_folder.filePath(QStringLiteral("claude")).toStdString();
        options.startTimers = false;
        m_store = std::make_unique<EventStore>(m_clock, options);
        using Kind = ActivityTimelineEntry::Kind;
        using Origin = ActivityTimelineEntry::Origin;
        const double now = nowUnix();
        const auto add = [&](const char* id,
                             Kind kind,
                             Origin origin,
                             const char* title,
                             std::optional<std::string> detail,
                             std::optional<std::string> tool,
                             std::optional<std::string> outcome,
                             double ago) {
            m_store->record(ActivityTimelineEntry(id,
                                                  now - ago,
                                                  "s1",
                                                  "claude",
                                                  origin,
                                                  kind,
                                                  title,
                                                  std::move(detail),
                                                  std::move(tool),
                                                  std::move(outcome)));
        };
        if (fixture.value(QStringLiteral("entries")).toBool(true)) {
            add("1", Kind::activity, Origin::hook, "Session started", std::nullopt, std::nullopt, std::nullopt, 900);
            add("2",
                Kind::activity,
                Origin::transcript,
                "Read the test file",
                "tests/login.test.ts",
                "Read",
                std::nullopt,
                840);
            add("3",
                Kind::approvalRequested,
                Origin::hook,
                "Run a command",
                "npm test -- --runInBand",
                "Bash",
                std::nullopt,
                700);
            add("4", Kind::approvalDecision, Origin::hook, "Allowed", "npm test -- --runInBand", "Bash", "allow", 690);
            add("5",
                Kind::approvalDecision,
                Origin::hook,
                "Denied",
                "rm -rf node_modules && npm ci && npm run build && npm run lint -- --fix && git add -A && git commit "
                "-m 'wip' && git push --force origin main",
                "Bash",
                "deny",
                500);
            add("6",
                Kind::approvalDecision,
                Origin::hook,
                "Waiting out the undo window",
                std::nullopt,
                "Edit",
                "held",
                300);
            add("7", Kind::approvalDecision, Origin::hook, "Undone", std::nullopt, "Edit", "undone", 290);
            add("8", Kind::approvalDecision, Origin::hook, "Passed to the agent", std::nullopt, "Write", "ask", 200);
            add("9",
                Kind::approvalCancelled,
                Origin::hook,
                "Request withdrawn",
                std::nullopt,
                "Bash",
                "cancelled",
                100);
        }
        auto* page = new SessionTimelineView(*m_store, "s1", this);
        host(page);
    }

private:
    QTemporaryDir m_folder;
    ManualScheduler m_clock;
    std::unique_ptr<EventStore> m_store;
};

} // namespace

void registerPagePreviews(PreviewRegistry& registry)
{
    registry.addView(QStringLiteral("history-page"), QStringLiteral("the panel's history page"), historyPage);
    registry.addState(QStringLiteral("history-page"), QStringLiteral("empty"), QJsonObject{});
    registry.addState(
        QStringLiteral("history-page"), QStringLiteral("loading"), QJsonObject{{QStringLiteral("loading"), true}});
    registry.addState(QStringLiteral("history-page"),
                      QStringLiteral("thirty"),
                      QJsonObject{{QStringLiteral("count"), 30}, {QStringLiteral("hover"), true}});
    registry.addState(QStringLiteral("history-page"),
                      QStringLiteral("thirty-studio"),
                      QJsonObject{{QStringLiteral("count"), 30},
                                  {QStringLiteral("settings"),
                                   QJsonObject{{QStringLiteral("interfaceStyle"), QStringLiteral("studio")}}}});

    registry.addView(QStringLiteral("timeline-page"),
                     QStringLiteral("one session's activity timeline"),
                     [](const QJsonObject& fixture) { return std::make_unique<TimelinePreview>(fixture); });
    registry.addState(
        QStringLiteral("timeline-page"), QStringLiteral("empty"), QJsonObject{{QStringLiteral("entries"), false}});
    registry.addState(QStringLiteral("timeline-page"), QStringLiteral("every-kind"), QJsonObject{});
    registry.addState(QStringLiteral("timeline-page"),
                      QStringLiteral("every-kind-aurora"),
                      QJsonObject{{QStringLiteral("settings"),
                                   QJsonObject{{QStringLiteral("interfaceStyle"), QStringLiteral("aurora")}}}});
}

} // namespace corvelle
