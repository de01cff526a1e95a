#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>

#include <cstddef>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace corvelle
{

class EventStore;

/// The application's tray presence: the ghost icon with the waiting count and the escalation
/// sign drawn in, and the menu with sound, the timed bypass, the panel, the settings, the setup
/// guide and quit. Without a tray host it logs once and stays out of the way: the panel and the
/// command-line client work without it. GUI thread only.
class StatusItem final : public QObject
{
    Q_OBJECT
public:
    /// What the menu opens; an action left empty leaves its item disabled.
    struct Actions
    {
        std::function<void()> togglePanel;
        std::function<void()> openSettings;
        std::function<void()> openWelcome;
        std::function<void()> quit;
    };

    explicit StatusItem(Actions actions, QObject* parent = nullptr);
    ~StatusItem() override;

    /// Creates the tray icon and its menu and shows it.
    void setup();
    /// Keeps the icon and tooltip in step with the store's waiting requests and escalation,
    /// starting with their current values.
    void observeBadge(EventStore& store);

    /// Refills `menu` with the items as they read now.
    void buildMenu(QMenu& menu);
    void toggleSound();
    void toggleYolo();

    /// The menu the tray icon opens.
    QMenu* menu() const
    {
        return m_menu.get();
    }
    /// What the menu bar would show beside the icon: " ⚠ 3".
    const QString& title() const
    {
        return m_title;
    }

signals:
    /// The icon was redrawn for a new count or escalation (only while a tray shows it).
    void badgeChanged();

private slots:
    /// A tray came or went (Qt's X11 layer tells).
    void trayHostChanged();

private:
    void updateBadge(std::size_t pending, bool escalated);
    /// Draws the icon for the count when it changed since the last drawing and a tray shows it.
    void drawIcon();

    Actions m_actions;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_tray;
    QPointer<EventStore> m_store;
    /// The status icon the badges are drawn over.
    QImage m_icon;
    QString m_title;
    bool m_hasBadge = false;
    std::size_t m_pending = 0;
    bool m_escalated = false;
    bool m_trayShown = false;
    bool m_iconStale = false;
};

} // namespace corvelle
