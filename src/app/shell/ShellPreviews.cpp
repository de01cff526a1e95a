#include "app/shell/ShellPreviews.h"

#include "app/kit/KeptWindow.h"
#include "app/kit/PreviewRegistry.h"
#include "app/kit/StatusIcon.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/CurrentPolicies.h"
#include "app/services/EventStore.h"
#include "app/shell/HookConnectionReview.h"
#include "app/shell/HookReviewDialog.h"
#include "app/shell/StatusItem.h"
#include "app/shell/TrayIconImage.h"
#include "app/shell/WelcomeView.h"
#include "app/views/PreviewSupport.h"
#include "core/agents/AgentHookInstaller.h"
#include "core/agents/Agents.h"
#include "core/agents/JsonHooksEditor.h"
#include "core/base/ConfigJSON.h"
#include "core/base/Dates.h"
#include "core/base/Json.h"
#include "core/base/Scheduler.h"
#include "platform/AccessibilityTrust.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <filesystem>
#include <map>
#include <memory>

namespace corvelle
{

namespace
{

// The guide over the agents and permission a fixture names, so a preview never reads this
// machine's folders. It is as large as the window opens at the fixture's text scale, or with
// "wholePage" as wide as that and as tall as the whole page.
class WelcomePreview final : public QWidget
{
public:
    explicit WelcomePreview(const QJsonObject& fixture)
        : m_trust(fixture.value("granted").toBool())
        , m_size(fixture.value("wholePage").toBool()
                     ? WelcomeView::scaledSize()
                     : fittedWindowSize(WelcomeView::scaledSize(), PreviewRegistry::desktopArea(fixture)))
    {
        // The guide reads the agents on a worker, which may still run when the preview goes: the
        // reads hold the fixture's agents themselves, never the preview.
        auto agents = std::make_shared<std::vector<AgentSpec>>();
        auto states = std::make_shared<std::map<std::string, HookConnectionHealth::State>>();
        for (const auto& value : fixture.value("agents").toArray()) {
            const QJsonObject agent = value.toObject();
            if (const auto spec = Agents::byID(agent.value("id").toString().toStdString())) {
                agents->push_back(*spec);
                (*states)[spec->id] =
                    HookConnectionHealth::stateFromRawValue(agent.value("state").toString().toStdString())
                        .value_or(HookConnectionHealth::State::notConnected);
            }
        }
        const QString error = fixture.value("error").toString();
        WelcomeView::Source source{
            [agents = std::shared_ptr<const std::vector<AgentSpec>>(agents)] { return *agents; },
            [states = std::shared_ptr<const std::map<std::string, HookConnectionHealth::State>>(states)](
                const AgentSpec& agent) {
                const auto state = states->find(agent.id);
                return state == states->end() ? HookConnectionHealth::State::notConnected : state->second;
            },
            [error](const std::vector<AgentSpec>&) {
                return WelcomeModel::ConnectOutcome{WelcomeModel::ConnectOutcome::Kind::failed, error, {}};
            },
            &m_trust};
        auto* view = new WelcomeView(source, {}, this);
        if (!error.isEmpty())
            view->connectAll();
        m_view = view;
        // The whole page: while the page scrolls, the window grows to the page's height. The
        // agents are read on a worker, so the page takes its last height only once they are in.
        if (fixture.value("wholePage").toBool())
            if (auto* scroll = view->findChild<QScrollArea*>())
                connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this, scroll](int, int most) {
                    QWidget* page = scroll->widget();
                    if (most <= 0 || !page || !page->layout())
                        return;
                    // The page's height at the width it has now, not the range it scrolls: the
                    // range may still stand at a width the page had a moment ago.
                    QLayout* column = page->layout();
                    const int pageWidth = scroll->viewport()->width();
                    const int need = column->hasHeightForWidth() ? column->totalHeightForWidth(pageWidth)
                                                                 : column->totalSizeHint().height();
                    const int whole = m_view->height() - scroll->height() + need;
                    if (whole > height())
                        resize(width(), whole);
                });
    }

    QSize sizeHint() const override
    {
        return m_size;
    }

protected:
    void resizeEvent(QResizeEvent*) override
    {
        m_view->setGeometry(rect());
    }

private:
    ManualAccessibilityTrust m_trust;
    // As the window opens: no larger than the fixture's screen leaves it (the whole page
    // starts at the window's size and grows).
    QSize m_size;
    QWidget* m_view = nullptr;
};

std::unique_ptr<QWidget> welcome(const QJsonObject& fixture)
{
    auto preview = std::make_unique<WelcomePreview>(fixture);
    preview->resize(WelcomeView::scaledSize());
    return preview;
}

std::unique_ptr<QWidget> reviewDialog(const QJsonObject& fixture)
{
    using Change = HookChangePlan::FileChange;
    const bool removing = fixture.value("removing").toBool();
    // Claude Code's file as a user keeps it, a model and a hook of their own in their own layout;
    // connecting writes it whole in the shared layout with an entry for each event the plan names,
    // as the installer does.
    const std::string claudeBefore = "{\n  \"model\": \"opus\",\n  \"hooks\": {\n    \"PreToolUse\": [\n      {\n"
                                     "        \"matcher\": \"Bash\",\n        \"hooks\": [{ \"type\": \"command\", "
                                     "\"command\": \"~/bin/audit.sh --log ~/.audit/commands.log\" }]\n"
                                     "      }\n    ]\n  }\n}\n";
    const AgentSpec claudeSpec = Agents::byID("claude").value_or(AgentSpec{});
    std::vector<AgentSpec::HookEvent> claudeEvents;
    for (const auto& event : claudeSpec.events)
        if (event.name == "PreToolUse" || event.name == "Stop")
            claudeEvents.push_back(event);
    const Json connected = JsonHooksEditor::installed(
        *parseJson(claudeBefore), claudeEvents, AgentHookInstaller::managedCommand("claude"));
    const std::string claudeAfter = ConfigJSON::serialize(connected);
    const std::string claudeRemoved = ConfigJSON::serialize(JsonHooksEditor::uninstalled(connected));
    const std::string codexAfter = "{\n  \"hooks\": {\n    \"Stop\": [\n      {\n        \"command\": "
                                   "\"~/.corvelle/bin/corvelle-hook codex\"\n      }\n    ]\n  }\n}\n";
    // Both agents run the same copy of the hook program.
    const Change hookCopy("/home/you/.corvelle/bin/corvelle-hook",
                          std::nullopt,
                          std::string("\x7f"
                                      "ELF"),
                          true,
                          false);
    // A removal takes Corvelle's entries out of both agents' files and installs nothing.
    const HookChangePlan claude(
        "Claude Code",
        !removing,
        {"PreToolUse", "Stop"},
        removing ? std::vector<Change>{Change("/home/you/.claude/settings.json", claudeAfter, claudeRemoved)}
                 : std::vector<Change>{Change("/home/you/.claude/settings.json", claudeBefore, claudeAfter), hookCopy});
    const HookChangePlan codex(
        "Codex",
        !removing,
        {"Stop"},
        removing ? std::vector<Change>{Change("/home/you/.codex/hooks.json", codexAfter, std::string("{}\n"))}
                 : std::vector<Change>{Change("/home/you/.codex/hooks.json", std::nullopt, codexAfter), hookCopy});
    if (fixture.value("codexOnly").toBool()) {
        // Codex alone: a new hooks file whose long commands wrap, and the switch turned on in a
        // config.toml of the user's own.
        const AgentSpec codexSpec = Agents::byID("codex").value_or(AgentSpec{});
        const std::vector<AgentSpec::HookEvent> someEvents(
            codexSpec.events.begin(), codexSpec.events.begin() + std::min<std::ptrdiff_t>(2, codexSpec.events.size()));
        const std::string hooks = ConfigJSON::serialize(
            JsonHooksEditor::installed(Json::object(), someEvents, AgentHookInstaller::managedCommand("codex")));
        std::vector<std::string> names;
        for (const auto& event : someEvents)
            names.push_back(event.name);
        const HookChangePlan plan(
            "Codex",
            true,
            names,
            {Change("/home/you/.codex/hooks.json", std::nullopt, hooks),
             Change("/home/you/.codex/config.toml",
                    std::string("# the model I pay for\nmodel = \"o3\"\n"),
                    std::string("# the model I pay for\nmodel = \"o3\"\n\n[features]\nhooks = true\n"))});
        auto dialog = std::make_unique<HookReviewDialog>(plan);
        dialog->fitTo(PreviewRegistry::screenArea(fixture));
        return dialog;
    }
    const auto merged = HookConnectionReview::merged({claude, codex});
    auto dialog = std::make_unique<HookReviewDialog>(merged ? merged.value() : claude);
    dialog->fitTo(PreviewRegistry::screenArea(fixture));
    return dialog;
}

std::unique_ptr<QWidget> statusMenu(const QJsonObject& fixture)
{
    if (fixture.contains("yoloMinutes"))
        CVSettings::yoloUntil.set(nowUnix() + fixture.value("yoloMinutes").toDouble() * 60 + 30);
    auto menu = std::make_unique<QMenu>();
    StatusItem::Actions actions;
    auto nothing = [] {};
    actions.openWelcome = nothing;
    actions.quit = nothing;
    if (fixture.value("panel").toBool(true))
        actions.togglePanel = nothing;
    if (fixture.value("settingsWindow").toBool(true))
        actions.openSettings = nothing;
    auto* item = new StatusItem(std::move(actions), menu.get());
    if (fixture.contains("policiesProblem")) {
        // A store whose policies read as broken, as the bypass item reads them; nothing on this
        // machine is read.
        struct Held final : QObject
        {
            QTemporaryDir folder;
            ManualScheduler clock{nowUnix()};
            std::unique_ptr<EventStore> store;
        };
        auto* held = new Held;
        held->setParent(menu.get());
        EventStore::Options options = previewStoreOptions(held->folder.path());
        std::filesystem::create_directories(options.dataFolder);
        CurrentPolicies::Read read;
        read.policies.found = true;
        read.policies.problem = fixture.value("policiesProblem").toString().toStdString();
        options.readRules = [read] { return read; };
        held->store = std::make_unique<EventStore>(held->clock, options);
        QDeadlineTimer deadline(5000);
        while (!held->store->folderPolicies().known() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        item->observeBadge(*held->store);
    }
    item->buildMenu(*menu);
    menu->resize(menu->sizeHint());
    return menu;
}

// The icon at its full 72 pixels and as trays show it, on a dark and on a light tray. The ghost
// is the still one the status item draws, or the frame of sprite time "t" when one is given.
class TrayIconPreview final : public QWidget
{
public:
    explicit TrayIconPreview(const QJsonObject& fixture)
        : m_image(TrayIconImage::render(fixture.contains("t") ? StatusIcon::image(fixture.value("t").toDouble(), false)
                                                              : StatusIcon::still(),
                                        static_cast<std::size_t>(fixture.value("pending").toInt()),
                                        fixture.value("escalated").toBool()))
    {
        setFixedSize(200, 112);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.fillRect(QRect(0, 0, 148, 112), QColor(40, 40, 44));
        painter.fillRect(QRect(148, 0, 52, 112), QColor(232, 232, 236));
        QImage full = m_image;
        full.setDevicePixelRatio(1);
        painter.drawImage(QPoint(12, 20), full);
        // A tray's usual 22 pixels, on a dark and on a light bar.
        painter.drawImage(QRect(111, 45, 22, 22), full);
        painter.drawImage(QRect(163, 45, 22, 22), full);
    }

private:
    QImage m_image;
};

} // namespace

void registerShellPreviews(PreviewRegistry& registry)
{
    registry.addView("welcome", "the setup guide", welcome);
    const QJsonArray mixed{QJsonObject{{"id", "claude"}, {"state", "configured"}},
                           QJsonObject{{"id", "codex"}, {"state", "needsRepair"}},
                           QJsonObject{{"id", "gemini"}, {"state", "notConnected"}}};
    registry.addState("welcome", "window", QJsonObject{{"agents", mixed}});
    // A short screen under a desktop bar at the largest text: the guide keeps inside it and
    // scrolls under its footer.
    registry.addState("welcome",
                      "small-screen",
                      QJsonObject{{"agents", mixed},
                                  {"screen", QJsonObject{{"width", 800}, {"height", 450}, {"topBar", 28}}},
                                  {"settings", QJsonObject{{"contentScale", 1.6}}}});
    registry.addState("welcome", "whole-page", QJsonObject{{"agents", mixed}, {"wholePage", true}});
    registry.addState("welcome", "no-agents", QJsonObject{});
    registry.addState("welcome",
                      "all-connected",
                      QJsonObject{{"agents",
                                   QJsonArray{QJsonObject{{"id", "claude"}, {"state", "configured"}},
                                              QJsonObject{{"id", "opencode"}, {"state", "configured"}}}},
                                  {"granted", true}});
    registry.addState("welcome",
                      "connect-error",
                      QJsonObject{{"agents", QJsonArray{QJsonObject{{"id", "claude"}, {"state", "notConnected"}}}},
                                  {"error",
                                   "/home/you/.claude/settings.json changed since the preview. Review a fresh plan "
                                   "before applying."}});

    registry.addView("review-dialog", "the reviewed change of agent hooks", reviewDialog);
    registry.addState("review-dialog", "two-agents", QJsonObject{});
    registry.addState("review-dialog", "removal", QJsonObject{{"removing", true}});
    registry.addState("review-dialog", "codex-new-file", QJsonObject{{"codexOnly", true}});

    registry.addView("status-menu", "the tray icon's menu", statusMenu);
    registry.addState("status-menu", "default", QJsonObject{{"settings", QJsonObject{{"soundEnabled", true}}}});
    registry.addState("status-menu",
                      "bypass-running",
                      QJsonObject{{"settings", QJsonObject{{"soundEnabled", false}}}, {"yoloMinutes", 29}});
    registry.addState("status-menu",
                      "bypass-held",
                      QJsonObject{{"settings", QJsonObject{{"soundEnabled", false}}},
                                  {"yoloMinutes", 29},
                                  {"policiesProblem", "it is empty"}});

    registry.addView("tray-icon", "the tray icon with its count", [](const QJsonObject& fixture) {
        return std::make_unique<TrayIconPreview>(fixture);
    });
    registry.addState("tray-icon", "none", QJsonObject{{"pending", 0}});
    registry.addState("tray-icon", "three", QJsonObject{{"pending", 3}});
    registry.addState("tray-icon", "twelve", QJsonObject{{"pending", 12}});
    registry.addState("tray-icon", "hundred", QJsonObject{{"pending", 100}});
    registry.addState("tray-icon", "thousand", QJsonObject{{"pending", 1000}, {"escalated", true}});
    registry.addState("tray-icon", "escalated", QJsonObject{{"pending", 3}, {"escalated", true}});
    registry.addState("tray-icon", "escalated-only", QJsonObject{{"escalated", true}});
}

} // namespace corvelle
