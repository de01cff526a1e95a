/*
 * Registers three pages with the preview tool: the history list, one session's timeline and the
 * widgets page. Each view is a factory that takes a JSON fixture and returns a `PageBackdrop`
 * hosting the page, and each named state is a fixture passed to that factory. The timeline and
 * widgets factories are backdrop subclasses that own the store, clock and models their page reads,
 * so these live as long as the backdrop. Fixture keys left out fall back to defaults in the
 * factories, so an empty fixture is a valid state.
 */
#include "app/views/PagePreviews.h"

#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/PreviewRegistry.h"
#include "app/panel/PanelState.h"
#include "app/services/CalendarModel.h"
#include "app/services/EventStore.h"
#include "app/services/NowPlaying.h"
#include "app/views/HistoryPage.h"
#include "app/views/PreviewSupport.h"
#include "app/views/SessionTimelineView.h"
#include "app/views/WidgetsView.h"
#include "core/base/Dates.h"
#include "core/base/Json.h"
#include "core/base/Scheduler.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QEnterEvent>
#include <QJsonArray>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>
#include <mutex>

namespace corvelle
{
namespace
{

// Reads "today" into per-name counters, "count" into that many history rows and "loading" into the
// list's loading flag, each defaulting to nothing, zero or false.
std::unique_ptr<QWidget> historyPage(const QJsonObject& fixture)
{
    std::map<std::string, int> today;
    const QJsonObject counters = fixture.value(QStringLiteral("today")).toObject();
    // A counter that is not a number becomes 0.
    for (auto it = counters.begin(); it != counters.end(); ++it)
        today[it.key().toStdString()] = it.value().toInt();
    previewTodayCounters(today);
    auto backdrop = std::make_unique<PageBackdrop>();
    // The list is a child of the backdrop, so returning the backdrop hands over the list too.
    auto* page = new HistoryList(backdrop.get());
    page->setEntries(previewHistoryEntries(fixture.value(QStringLiteral("count")).toInt(0)),
                     fixture.value(QStringLiteral("loading")).toBool(false));
    // Sending an enter event to the first row draws it hovered without a real pointer. The empty
    // check is needed because a count of 0 leaves no rows.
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
    // `m_folder` is declared first, so its temporary directory already exists when the store is
    // opened on its path here.
    explicit TimelinePreview(const QJsonObject& fixture)
        : m_clock(nowUnix())
    {
        EventStore::Options options = previewStoreOptions(m_folder.path());
        m_store = std::make_unique<EventStore>(m_clock, options);
        using Kind = ActivityTimelineEntry::Kind;
        using Origin = ActivityTimelineEntry::Origin;
        // Every entry is placed relative to one reading of the clock, so the nine entries run from
        // 900 seconds ago (entry 1) to 100 seconds ago (entry 9) in the order they are added.
        const double now = nowUnix();
        // Every entry goes to session "s1" from agent "claude", the same session id the view is
        // opened on below.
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
        // Entries are on by default, so the "every-kind" state's empty fixture fills the timeline.
        // The "empty" state sets this to false and the view opens on a session with no entries.
        if (fixture.value(QStringLiteral("entries")).toBool(true)) {
            // Together the nine entries cover plain activity from the hook and from the
            // transcript, a request, each decision outcome used here (allow, deny, held, undone,
            // ask) and a withdrawn request.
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
            // This detail is a chained command far longer than any other entry's.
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
        // The view holds the store and panel state by reference; both are members of this
        // backdrop.
        auto* page = new SessionTimelineView(*m_store, m_panel, "s1", this);
        host(page);
    }

private:
    QTemporaryDir m_folder;
    ManualScheduler m_clock;
    std::unique_ptr<EventStore> m_store;
    PanelState m_panel;
};

// A fixed answer instead of the library: the view's own poll reads the fixture's track again,
// so the picture never depends on whether a poll came before it.
class FixedBridge final : public NowPlayingBridge
{
public:
    // The command and timeout are ignored: every call returns the same stored answer. The lock
    // keeps a read here from overlapping a write in `setAnswer`.
    std::optional<std::string> run(const std::string&, std::optional<int>) override
    {
        const std::lock_guard guard(m_lock);
        return m_answer;
    }

    void setAnswer(std::optional<std::string> answer)
    {
        const std::lock_guard guard(m_lock);
        m_answer = std::move(answer);
    }

private:
    std::mutex m_lock;
    // Empty until `setAnswer`, so with music set to "none" every poll gets no answer.
    std::optional<std::string> m_answer;
};

// The widgets page over models filled from the fixture.
class WidgetsPreview final : public PageBackdrop
{
public:
    // The initialiser order follows the declaration order below, and it matters: `m_music` is
    // built from the bridge, players and clock, and `m_calendar` from the source, so all of these
    // must be declared before them.
    explicit WidgetsPreview(const QJsonObject& fixture)
        : m_clock(nowUnix())
        , m_bridge(std::make_shared<FixedBridge>())
        , m_music(m_bridge, m_players, m_clock)
        , m_calendar(m_source, m_clock)
    {
        // Any value other than "none" gives a track. Only "playing" sets the playing flag to 1, so
        // "paused" and any other value give 0.
        const QString music = fixture.value(QStringLiteral("music")).toString();
        if (music != QLatin1String("none")) {
            Json answer = {{"title", "Kind of Blue (Remastered) — So What"},
                           {"artist", "Miles Davis, John Coltrane, Cannonball Adderley"},
                           {"playing", music == QLatin1String("playing") ? 1 : 0}};
            // The art is a 120 by 120 gradient saved as PNG and sent base64-encoded in the
            // answer's "art" field.
            if (fixture.value(QStringLiteral("art")).toBool(false)) {
                QImage art(120, 120, QImage::Format_ARGB32);
                QPainter painter(&art);
                QLinearGradient fill(0, 0, 120, 120);
                fill.setColorAt(0, QColor(20, 60, 140));
                fill.setColorAt(1, QColor(230, 150, 60));
                painter.fillRect(art.rect(), fill);
                painter.end();
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                art.save(&buffer, "PNG");
                answer["art"] = bytes.toBase64().toStdString();
            }
            // The answer goes both to the bridge and straight into the model. The model therefore
            // has the track before any poll, and later polls return the same track.
            m_bridge->setAnswer(dumpJson(answer));
            m_music.apply(dumpJson(answer));
        }
        const QString calendar = fixture.value(QStringLiteral("calendar")).toString();
        const double now = nowUnix();
        // "denied" and "none" only set the authorisation and add no events. Any other value,
        // "granted" included, gives full access and the fixture's events.
        if (calendar == QLatin1String("denied")) {
            m_source.setAuthorization(CalendarSource::Authorization::denied);
        } else if (calendar == QLatin1String("none")) {
            m_source.setAuthorization(CalendarSource::Authorization::unavailable);
        } else {
            m_source.setAuthorization(CalendarSource::Authorization::fullAccess);
            const int count = fixture.value(QStringLiteral("events")).toInt(0);
            std::vector<CalendarEvent> events;
            // Event i runs from 1800 + 3600·i to 3600 + 3600·i seconds after now. Event 0 runs
            // from 30 to 60 minutes ahead and event 1 from 90 to 120 minutes ahead, so each lasts
            // half an hour and they start an hour apart. Only the first has a long title.
            for (int i = 0; i < count; ++i)
                events.push_back({i == 0 ? "Design review with the platform team" : "Event " + std::to_string(i),
                                  now + 1800 + i * 3600,
                                  now + 3600 + i * 3600,
                                  false,
                                  "#e0a040"});
            m_source.setEvents(events);
        }
        // Loading comes after the authorisation and events are set, so the model reads what the
        // fixture asked for.
        m_calendar.load();
        auto* view = new WidgetsView(m_music, m_calendar, this);
        // Shows the failure line for a "next" command, with the reason under it, whether or not a
        // track was set.
        if (fixture.value(QStringLiteral("commandFailed")).toBool(false))
            view->showPlayerNote(NowPlaying::failureLine(NowPlaying::Command::next),
                                 QStringLiteral("no media player is running"));
        host(view);
    }

private:
    // Declaration order fixes construction order; see the constructor's initialisers.
    ManualScheduler m_clock;
    std::shared_ptr<FixedBridge> m_bridge;
    LibraryOnlyMediaPlayers m_players;
    NowPlaying m_music;
    ManualCalendarSource m_source;
    CalendarModel m_calendar;
};

} // namespace

// `todayCounters` is shared by the two fuller history states. The "settings" key in some fixtures
// is never read by the factories in this file.
void registerPagePreviews(PreviewRegistry& registry)
{
    // What the thirty sessions of the fuller states did today.
    const QJsonObject todayCounters{{QStringLiteral("sessions"), 9},
                                    {QStringLiteral("approved"), 23},
                                    {QStringLiteral("autoApproved"), 6},
                                    {QStringLiteral("replies"), 2}};
    registry.addView(QStringLiteral("history-page"), QStringLiteral("the panel's history page"), historyPage);
    // With no keys the list has zero rows and is not loading.
    registry.addState(QStringLiteral("history-page"), QStringLiteral("empty"), QJsonObject{});
    registry.addState(
        QStringLiteral("history-page"), QStringLiteral("loading"), QJsonObject{{QStringLiteral("loading"), true}});
    // "thirty" also hovers the first row; "thirty-studio" differs only in its interface style and
    // has no hover.
    registry.addState(QStringLiteral("history-page"),
                      QStringLiteral("thirty"),
                      QJsonObject{{QStringLiteral("count"), 30},
                                  {QStringLiteral("hover"), true},
                                  {QStringLiteral("today"), todayCounters}});
    registry.addState(QStringLiteral("history-page"),
                      QStringLiteral("thirty-studio"),
                      QJsonObject{{QStringLiteral("count"), 30},
                                  {QStringLiteral("today"), todayCounters},
                                  {QStringLiteral("settings"),
                                   QJsonObject{{QStringLiteral("interfaceStyle"), QStringLiteral("studio")}}}});

    registry.addView(QStringLiteral("timeline-page"),
                     QStringLiteral("one session's activity timeline"),
                     [](const QJsonObject& fixture) { return std::make_unique<TimelinePreview>(fixture); });
    registry.addState(
        QStringLiteral("timeline-page"), QStringLiteral("empty"), QJsonObject{{QStringLiteral("entries"), false}});

    registry.addView(QStringLiteral("widgets-page"),
                     QStringLiteral("now playing and the calendar"),
                     [](const QJsonObject& fixture) { return std::make_unique<WidgetsPreview>(fixture); });
    // Captures the registry by reference; it is only called within this function, while the
    // registry is still valid.
    const auto widgets = [&](const char* name, const char* music, bool art, const char* calendar, int events) {
        registry.addState(QStringLiteral("widgets-page"),
                          QString::fromLatin1(name),
                          QJsonObject{{QStringLiteral("music"), QString::fromLatin1(music)},
                                      {QStringLiteral("art"), art},
                                      {QStringLiteral("calendar"), QString::fromLatin1(calendar)},
                                      {QStringLiteral("events"), events}});
    };
    widgets("playing-with-art", "playing", true, "granted", 1);
    widgets("paused", "paused", false, "granted", 3);
    widgets("nothing-playing", "none", false, "granted", 0);
    widgets("calendar-denied", "playing", true, "denied", 0);
    widgets("calendar-none", "playing", true, "none", 0);
    // A command the player did not take, said under the player, and still said once it has gone.
    for (const char* music : {"playing", "none"}) {
        registry.addState(QStringLiteral("widgets-page"),
                          QStringLiteral("command-failed-%1").arg(QString::fromLatin1(music)),
                          QJsonObject{{QStringLiteral("music"), QString::fromLatin1(music)},
                                      {QStringLiteral("art"), true},
                                      {QStringLiteral("calendar"), QStringLiteral("granted")},
                                      {QStringLiteral("events"), 1},
                                      {QStringLiteral("commandFailed"), true}});
    }
    // An empty fixture leaves "entries" at its default of true, so this state shows all nine
    // entries.
    registry.addState(QStringLiteral("timeline-page"), QStringLiteral("every-kind"), QJsonObject{});
    registry.addState(QStringLiteral("timeline-page"),
                      QStringLiteral("every-kind-aurora"),
                      QJsonObject{{QStringLiteral("settings"),
                                   QJsonObject{{QStringLiteral("interfaceStyle"), QStringLiteral("aurora")}}}});
}

} // namespace corvelle
