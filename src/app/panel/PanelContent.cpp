#include "app/panel/PanelContent.h"

#include "app/services/BackgroundWork.h"
#include "app/services/CalendarModel.h"
#include "app/services/NowPlaying.h"
#include "app/services/PlayerApps.h"
#include "app/services/QtScheduler.h"
#include "app/services/TerminalLauncher.h"
#include "app/views/CompactLeading.h"
#include "app/views/CompactTrailing.h"
#include "app/views/ExpandedContent.h"
#include "core/agents/AgentConnections.h"
#include "core/base/Log.h"
#include "core/history/SessionHistory.h"
#include "core/terminal/TerminalCommand.h"
#include "platform/AppCatalog.h"
#include "platform/CalendarSource.h"
#include "platform/EdsCalendarSource.h"
#include "platform/MediaPlayers.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace corvelle
{
namespace
{

/// A view with a size and nothing in it.
class BlankView final : public QWidget
{
public:
    BlankView(QSize hint, QWidget* parent)
        : QWidget(parent)
        , m_hint(hint)
    {
    }
    QSize sizeHint() const override
    {
        return m_hint;
    }

private:
    QSize m_hint;
};

/// The desktop's calendar store. Its reads run on threads of their own that may outlast the
/// panel's parts, so it is kept for the whole run.
CalendarSource& systemCalendar()
{
    static auto* const source = new EdsCalendarSource();
    return *source;
}

/// What the panel's views share across their rebuilds: the widgets page's models and the
/// history loads, which may finish after the view that started them is gone.
struct SharedParts
{
    QObject receiver;
    QtScheduler clock;
    LibraryOnlyMediaPlayers players;
    NowPlaying music{std::make_shared<PerlNowPlayingBridge>(), players, clock};
    CalendarModel calendar{systemCalendar(), clock};
    BackgroundWork history{&receiver};
    PanelPages pages;
    /// Whether any agent is connected, as last read: the agents' configuration files are read on
    /// a worker at launch and at each expansion (a connection made in the welcome window, the
    /// settings or at launch shows then), and an answer that differs goes to the view at once.
    bool anyConnected = true;
    bool readingConnections = false;
    BackgroundWork connections{&receiver};
    QPointer<ExpandedContent> view;

    void readConnections()
    {
        if (readingConnections)
            return;
        readingConnections = connections.run([this]() -> BackgroundWork::Apply {
            const bool any = AgentConnections::anyConnected();
            return [this, any] {
                readingConnections = false;
                if (any == anyConnected)
                    return;
                anyConnected = any;
                if (view)
                    view->followConnections();
            };
        });
    }
};

// The players are looked up and started on the panel's worker: xdg-mime and gio are programs,
// and the desktop entries are files.
WidgetsView::FindPlayers findPlayers(BackgroundWork* work)
{
    return [work](std::function<void(const PlayerApps&)> found) {
        // The shared catalogue's slot is the GUI thread's: the catalogue is taken here, and the
        // worker is handed the catalogue itself.
        AppCatalog* catalog = &AppCatalog::shared();
        work->run([found, catalog]() -> BackgroundWork::Apply {
            const PlayerApps apps = PlayerApps::find(*catalog, PlayerApps::xdgMimeDefault);
            return [found, apps] { found(apps); };
        });
    };
}

WidgetsView::LaunchApp launchApp(BackgroundWork* work)
{
    return [work](const AppEntry& app, std::function<void(std::optional<QString>)> done) {
        work->run([app, done]() -> BackgroundWork::Apply {
            const auto failure = PlayerApps::launch(app);
            if (failure)
                logLine("could not open " + app.id.toStdString() + ": " + *failure);
            return [done, failure] {
                done(failure ? std::optional<QString>(QString::fromStdString(*failure)) : std::nullopt);
            };
        });
    };
}

} // namespace

PanelContent PanelContent::standard(EventStore& store,
                                    PanelState& panel,
                                    UsageModel* usage,
                                    DecisionGate* decisions,
                                    std::function<void()> openSettings,
                                    CodexQuestions* codexQuestions)
{
    auto parts = std::make_shared<SharedParts>();
    parts->pages = PanelPages::standard(openSettings, decisions);
    parts->readConnections();
    PanelContent content;
    content.expandedSetsWidth = true;
    content.expanded =
        [&store, &panel, usage, decisions, parts, openSettings, codexQuestions](QWidget* parent) -> QWidget* {
        ExpandedContent::Options options;
        options.codexQuestions = codexQuestions;
        options.openSettings = openSettings;
        options.pages = parts->pages;
        options.music = &parts->music;
        options.calendar = &parts->calendar;
        BackgroundWork* work = &parts->history;
        options.loadHistory = [work](std::function<void(std::vector<ResumeEntry>)> done) {
            work->run([done]() -> BackgroundWork::Apply {
                auto entries = std::make_shared<std::vector<ResumeEntry>>(SessionHistory::shared().load(30));
                return [done, entries] { done(std::move(*entries)); };
            });
        };
        options.launch = [](const std::filesystem::path& folder, const std::vector<std::string>&) {
            if (const auto line = TerminalCommand::diff(folder.string()))
                TerminalLauncher::shared().run(*line, "showing the diff", folder.string());
        };
        options.launchApp = launchApp(work);
        options.findPlayers = findPlayers(work);
        options.anyConnected = [parts] { return parts->anyConnected; };
        options.shown = [parts] { parts->readConnections(); };
        auto* view = new ExpandedContent(store, panel, usage, decisions, std::move(options), parent);
        parts->view = view;
        return view;
    };
    content.compactLeading = [&store, &panel, parts](QWidget* parent) -> QWidget* {
        return new CompactLeading(store, panel, parts->pages.dropFiles, parent);
    };
    content.compactTrailing = [&store, &panel, parts](QWidget* parent) -> QWidget* {
        return new CompactTrailing(store, panel, parts->pages.dropFiles, parent);
    };
    return content;
}

PanelContent PanelContent::blank(QSize expanded, QSize compactSide)
{
    PanelContent content;
    content.expanded = [expanded](QWidget* parent) -> QWidget* { return new BlankView(expanded, parent); };
    content.compactLeading = [compactSide](QWidget* parent) -> QWidget* { return new BlankView(compactSide, parent); };
    content.compactTrailing = [compactSide](QWidget* parent) -> QWidget* { return new BlankView(compactSide, parent); };
    return content;
}

} // namespace corvelle
