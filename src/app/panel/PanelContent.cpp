#include "app/panel/PanelContent.h"

#include "app/services/BackgroundWork.h"
#include "app/services/CalendarModel.h"
#include "app/services/NowPlaying.h"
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

#include <QFileInfo>
#include <QObject>
#include <QProcess>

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
};

void launchApp(const QString& id)
{
    const auto entry = AppCatalog::shared().application(id);
    if (!entry) {
        logLine(id.toStdString() + " is not installed");
        return;
    }
    static const QString kGio = QStringLiteral("/usr/bin/gio");
    if (!QFileInfo(kGio).isExecutable()
        || !QProcess::startDetached(kGio, {QStringLiteral("launch"), entry->desktopFile}))
        logLine("could not open " + id.toStdString());
}

} // namespace

PanelContent PanelContent::standard(EventStore& store,
                                    UsageModel* usage,
                                    DecisionGate* decisions,
                                    std::function<void()> openSettings)
{
    auto parts = std::make_shared<SharedParts>();
    parts->pages = PanelPages::standard(openSettings);
    PanelContent content;
    content.expandedSetsWidth = true;
    content.expanded = [&store, usage, decisions, parts, openSettings](QWidget* parent) -> QWidget* {
        ExpandedContent::Options options;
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
        options.launchApp = launchApp;
        options.anyConnected = AgentConnections::anyConnected();
        return new ExpandedContent(store, usage, decisions, std::move(options), parent);
    };
    content.compactLeading = [&store, parts](QWidget* parent) -> QWidget* {
        return new CompactLeading(store, parts->pages.dropFiles, parent);
    };
    content.compactTrailing = [&store, parts](QWidget* parent) -> QWidget* {
        return new CompactTrailing(store, parts->pages.dropFiles, parent);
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
