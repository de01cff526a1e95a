#include "app/settings/SettingsWindowPreviews.h"

#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/PreviewRegistry.h"
#include "app/settings/PaneFactory.h"
#include "app/settings/PaneHeader.h"
#include "app/settings/SettingsRoot.h"
#include "platform/ScreenProvider.h"

#include <QLayout>
#include <QVBoxLayout>

#include <memory>

namespace corvelle
{

namespace
{

// The content column's width in the window: the window less the sidebar and its rule.
constexpr int kColumnWidth = SettingsRoot::kWidth - SettingsRoot::kSidebarWidth - 1;

// Two screens, so the display menu shows the same choices on every machine.
const FixedScreenProvider& previewScreens()
{
    static const FixedScreenProvider screens({ScreenInfo{QStringLiteral("eDP-1"), QRect(0, 0, 1920, 1080), 0, 0},
                                              ScreenInfo{QStringLiteral("HDMI-1"), QRect(1920, 0, 2560, 1440), 0, 0}});
    return screens;
}

// A pane as the window's column shows it: on the style's surface, under its header, as tall as
// its content at the column's width.
class PaneColumn final : public QWidget
{
public:
    explicit PaneColumn(Pane pane)
    {
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, CVInterfaceStyle::current().surface());
        setPalette(palette);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(26, 14, 26, 26);
        column->setSpacing(20);
        column->addWidget(new PaneHeader(pane, this));
        ScreenProvider::setCurrent(&previewScreens());
        if (QWidget* content = buildPaneContent(pane, PaneServices{}, this))
            column->addWidget(content);
        ScreenProvider::setCurrent(nullptr);
    }

    QSize sizeHint() const override
    {
        return {kColumnWidth, layout()->heightForWidth(kColumnWidth)};
    }
};

std::unique_ptr<QWidget> window(const QJsonObject& fixture)
{
    auto root = std::make_unique<SettingsRoot>(PaneServices{});
    if (const auto pane = Panes::fromTitle(fixture.value("pane").toString()))
        root->select(*pane);
    return root;
}

void addPane(PreviewRegistry& registry, const QString& name, Pane pane)
{
    registry.addView(name,
                     QStringLiteral("the %1 pane under its header").arg(Panes::title(pane)),
                     [pane](const QJsonObject&) { return std::make_unique<PaneColumn>(pane); });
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
