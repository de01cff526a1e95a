#include "app/shell/StatusItem.h"

#include "app/kit/CVFont.h"
#include "app/kit/DarkPalette.h"
#include "app/kit/FontSpec.h"
#include "app/kit/StatusIcon.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/CVSound.h"
#include "app/services/EventStore.h"
#include "app/services/SoundManager.h"
#include "app/shell/StatusMenu.h"
#include "app/shell/TrayIconImage.h"
#include "core/base/Dates.h"
#include "core/base/Log.h"
#include "core/records/UnsavedRecords.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace corvelle
{

StatusItem::StatusItem(Actions actions, QObject* parent)
    : QObject(parent)
    , m_actions(std::move(actions))
{
}

StatusItem::~StatusItem() = default;

void StatusItem::setup()
{
    m_tray.reset();
    m_menu = std::make_unique<QMenu>();
    // Rebuilt at every opening, so states changed elsewhere show at once.
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] { buildMenu(*m_menu); });
    buildMenu(*m_menu);

    // The ghost is rendered once, still; badges are drawn over it.
    m_icon = StatusIcon::still();
    m_tray = std::make_unique<QSystemTrayIcon>();
    m_tray->setContextMenu(m_menu.get());
    // A left click opens the same menu as a right click: the menu is the item's only action.
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && m_menu)
            m_menu->popup(QCursor::pos());
    });
    // The icon is drawn only while a tray shows it (drawing it for every change of the count
    // costs a fifth of a CPU while a thousand requests arrive); Qt's X11 layer says when a tray
    // comes or goes, and the icon is drawn then.
    m_trayShown = QSystemTrayIcon::isSystemTrayAvailable();
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        if (auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface()))
            connect(native, SIGNAL(systemTrayWindowChanged(QScreen*)), this, SLOT(trayHostChanged()));
    updateBadge(m_pending, m_escalated);

    if (!m_trayShown) {
        static bool logged = false;
        if (!logged) {
            logged = true;
            logLine("Corvelle: no system tray found; the status item is not shown (the panel and the command-line "
                    "client still work)");
        }
    }
    // Shown even without a host: Qt puts the icon in a tray that appears later.
    m_tray->show();
}

void StatusItem::observeBadge(EventStore& store)
{
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = &store;
    auto deliver = [this] {
        if (m_store)
            updateBadge(m_store->pending().size(), m_store->escalated());
    };
    connect(&store, &EventStore::changed, this, deliver);
    connect(&store, &EventStore::pendingChanged, this, deliver);
    deliver();
}

void StatusItem::updateBadge(std::size_t pending, bool escalated)
{
    const bool changed = !m_hasBadge || pending != m_pending || escalated != m_escalated;
    m_hasBadge = true;
    m_pending = pending;
    m_escalated = escalated;
    m_title = StatusMenu::badgeTitle(pending, escalated);
    if (!changed || !m_tray)
        return;
    m_tray->setToolTip(StatusMenu::tooltip(pending, escalated));
    m_iconStale = true;
    drawIcon();
}

void StatusItem::drawIcon()
{
    if (!m_trayShown || !m_iconStale || !m_tray)
        return;
    m_iconStale = false;
    m_tray->setIcon(QIcon(QPixmap::fromImage(TrayIconImage::render(m_icon, m_pending, m_escalated))));
    emit badgeChanged();
}

void StatusItem::trayHostChanged()
{
    m_trayShown = QSystemTrayIcon::isSystemTrayAvailable();
    drawIcon();
}

void StatusItem::buildMenu(QMenu& menu)
{
    menu.clear();
    // Read at every opening, so a changed text scale shows the next time the menu opens.
    menu.setFont(FontSpec{CVFont::scaledSize(12), QFont::Normal, FontDesign::standard}.toQFont());
    // Dark like the panel and the settings window, with the current style's accent on the item
    // under the pointer.
    menu.setPalette(darkPalette());
    const double now = nowUnix();
    const double yoloUntil = CVSettings::yoloUntil();
    const auto entries = StatusMenu::entries(CVSettings::soundEnabled(),
                                             yoloUntil,
                                             now,
                                             static_cast<bool>(m_actions.togglePanel),
                                             static_cast<bool>(m_actions.openSettings),
                                             SoundManager::shared().outputMissing(),
                                             m_store && m_store->folderPolicies().policiesProblem().has_value());
    // Saves that fail are said first, where the user looks when the panel is out of sight.
    if (const auto problem = m_store ? m_store->saveProblem() : std::nullopt) {
        QAction* said = menu.addAction(QString::fromStdString(UnsavedRecords::line(*problem)));
        said->setObjectName(QStringLiteral("saveProblem"));
        said->setEnabled(false);
        menu.addSeparator();
    }
    for (const StatusMenuEntry& entry : entries) {
        using Action = StatusMenuEntry::Action;
        if (entry.action == Action::separator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(entry.title);
        action->setCheckable(entry.checkable);
        action->setChecked(entry.checked);
        action->setEnabled(entry.enabled);
        std::function<void()> run;
        switch (entry.action) {
        case Action::sound:
            run = [this] { toggleSound(); };
            break;
        case Action::yolo:
            run = [this] { toggleYolo(); };
            break;
        case Action::panel:
            run = m_actions.togglePanel;
            break;
        case Action::settings:
            run = m_actions.openSettings;
            break;
        case Action::welcome:
            run = m_actions.openWelcome;
            break;
        case Action::quit:
            run = m_actions.quit;
            break;
        case Action::separator:
            break;
        }
        if (!run)
            action->setEnabled(false);
        else
            connect(action, &QAction::triggered, this, [run] { run(); });
    }
}

void StatusItem::toggleSound()
{
    const bool on = !CVSettings::soundEnabled();
    CVSettings::soundEnabled.set(on);
    if (on)
        SoundManager::shared().play(CVSound::done);
}

void StatusItem::toggleYolo()
{
    const double now = nowUnix();
    CVSettings::yoloUntil.set(StatusMenu::toggledYolo(CVSettings::yoloUntil(), now));
}

} // namespace corvelle
