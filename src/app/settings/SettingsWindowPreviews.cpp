#include "app/settings/SettingsWindowPreviews.h"

#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/PreviewRegistry.h"
#include "app/settings/PaneFactory.h"
#include "app/settings/PanePreviewColumn.h"
#include "app/settings/SettingsRoot.h"
#include "platform/ScreenProvider.h"

#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <memory>

namespace corvelle
{

namespace
{

// Two screens, so the display menu shows the same choices on every machine.
const FixedScreenProvider& previewScreens()
{
    static const FixedScreenProvider screens({ScreenInfo{QStringLiteral("eDP-1"), QRect(0, 0, 1920, 1080), 0, 0},
                                              ScreenInfo{QStringLiteral("HDMI-1"), QRect(1920, 0, 2560, 1440), 0, 0}});
    return screens;
}

// A pane as the window builds it, over two fixed screens, its controls drawn with the style's
// surface as their window colour.
std::unique_ptr<QWidget> paneColumn(Pane pane)
{
    ScreenProvider::setCurrent(&previewScreens());
    auto preview = std::make_unique<PanePreviewColumn>(pane, buildPaneContent(pane, PaneServices{}, nullptr));
    ScreenProvider::setCurrent(nullptr);
    QPalette palette = preview->palette();
    palette.setColor(QPalette::Window, CVInterfaceStyle::current().surface());
    preview->setPalette(palette);
    return preview;
}

std::unique_ptr<QWidget> window(const QJsonObject& fixture)
{
    auto root = std::make_unique<SettingsRoot>(PaneServices{});
    if (const auto pane = Panes::fromTitle(fixture.value("pane").toString()))
        root->select(*pane);
    // Fitted as the application fits it.
    root->fitTo(PreviewRegistry::desktopArea(fixture));
    // "scroll": "middle" or "end" shows the pane scrolled there, once it is laid out.
    const QString scroll = fixture.value("scroll").toString();
    if (!scroll.isEmpty()) {
        QTimer::singleShot(0, root.get(), [page = root->findChild<QScrollArea*>(QStringLiteral("paneScroll")), scroll] {
            if (!page || !page->widget())
                return;
            if (QLayout* layout = page->widget()->layout())
                layout->activate();
            QScrollBar* bar = page->verticalScrollBar();
            bar->setValue(scroll == QStringLiteral("end") ? bar->maximum() : bar->maximum() / 2);
        });
    }
    return root;
}

void addPane(PreviewRegistry& registry, const QString& name, Pane pane)
{
    registry.addView(name,
                     QStringLiteral("the %1 pane under its header").arg(Panes::title(pane)),
                     [pane](const QJsonObject&) { return paneColumn(pane); });
}

} // namespace

void registerSettingsWindowPreviews(PreviewRegistry& registry)
{
    registry.addView(
        QStringLiteral("settings-window"), QStringLiteral("the settings window with one pane selected"), window);
    for (Pane pane : Panes::all()) {
        QString state = Panes::title(pane).toLower();
        state.replace(QLatin1Char(' '), QLatin1Char('-'));
        registry.addState(QStringLiteral("settings-window"), state, QJsonObject{{"pane", Panes::title(pane)}});
    }
    for (const CVInterfaceStyle& style : CVInterfaceStyle::allCases()) {
        if (style == CVInterfaceStyle::classic)
            continue;
        registry.addState(
            QStringLiteral("settings-window"),
            QStringLiteral("display-") + style.rawValue(),
            QJsonObject{{"pane", "Display"}, {"settings", QJsonObject{{"interfaceStyle", style.rawValue()}}}});
    }
    // Panes scrolled: what the fade and the repaint leave at the middle and at the end. On a
    // small laptop's screen, where both panes are taller than the window at every text scale (a
    // larger one holds the whole of General at the largest text, with nothing to scroll).
    const QJsonObject smallLaptop{{"width", 1024}, {"height", 600}, {"topBar", 28}};
    for (const char* pane : {"General", "Display"}) {
        const QString name = QString::fromLatin1(pane).toLower();
        registry.addState(QStringLiteral("settings-window"),
                          name + QStringLiteral("-scrolled-middle"),
                          QJsonObject{{"pane", pane}, {"scroll", "middle"}, {"screen", smallLaptop}});
        registry.addState(QStringLiteral("settings-window"),
                          name + QStringLiteral("-scrolled-end"),
                          QJsonObject{{"pane", pane}, {"scroll", "end"}, {"screen", smallLaptop}});
    }
    // A short screen under a desktop bar at the largest text: the window keeps inside it, and
    // its sidebar and pane scroll.
    const QJsonObject smallScreen{{"width", 800}, {"height", 450}, {"topBar", 28}};
    registry.addState(
        QStringLiteral("settings-window"),
        QStringLiteral("small-screen"),
        QJsonObject{{"pane", "General"}, {"screen", smallScreen}, {"settings", QJsonObject{{"contentScale", 1.6}}}});
    registry.addState(QStringLiteral("settings-window"),
                      QStringLiteral("small-screen-scrolled"),
                      QJsonObject{{"pane", "Display"},
                                  {"screen", smallScreen},
                                  {"scroll", "end"},
                                  {"settings", QJsonObject{{"contentScale", 1.6}}}});
    registry.addState(QStringLiteral("settings-window"),
                      QStringLiteral("notifications-large-text"),
                      QJsonObject{{"pane", "Notifications"}, {"settings", QJsonObject{{"contentScale", 1.5}}}});

    addPane(registry, QStringLiteral("notifications-pane"), Pane::notifications);
    registry.addState(QStringLiteral("notifications-pane"), QStringLiteral("defaults"), {});
    registry.addState(QStringLiteral("notifications-pane"),
                      QStringLiteral("filled"),
                      QJsonObject{{"settings",
                                   QJsonObject{{"escalationSeconds", 300},
                                               {"ntfyTopic", "corvelle-7f3a9c"},
                                               {"screenShareGuard", false},
                                               {"focusGuard", true}}}});
    registry.addState(QStringLiteral("notifications-pane"),
                      QStringLiteral("escalation-off"),
                      QJsonObject{{"settings", QJsonObject{{"escalationSeconds", 0}}}});

    addPane(registry, QStringLiteral("display-pane"), Pane::display);
    registry.addState(QStringLiteral("display-pane"), QStringLiteral("defaults"), {});
    registry.addState(QStringLiteral("display-pane"),
                      QStringLiteral("studio-chosen"),
                      QJsonObject{{"settings",
                                   QJsonObject{{"interfaceStyle", "studio"},
                                               {"contentScale", 1.25},
                                               {"panelWidth", 800},
                                               {"notchDisplayID", "HDMI-1"},
                                               {"dwellSeconds", 12.5}}}});
    // Stored values the controls have no choice for: nothing is ticked or chosen.
    registry.addState(
        QStringLiteral("display-pane"),
        QStringLiteral("unmatched"),
        QJsonObject{
            {"settings", QJsonObject{{"interfaceStyle", "neon"}, {"contentScale", 1.05}, {"notchDisplayID", "DP-9"}}}});
}

} // namespace corvelle
