#pragma once

#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;

namespace corvelle
{

class CVToggle;
class DashboardServer;
class SettingRow;

/// The settings window's "Labs" pane: the read-only web dashboard (on or off, its port, opening
/// it in the browser), the lock-screen notch (not available on this platform) and a hint for the
/// command-line tool. The pane stores "dashboardPort"; its owner applies it.
class LabsPane final : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        /// The running dashboard; null when there is no application to apply settings.
        DashboardServer* dashboard = nullptr;
        /// Starts or stops the dashboard after "dashboardPort" was written.
        std::function<void()> applyDashboardSetting;
    };

    /// The port offered while none is stored.
    static constexpr int kDefaultPort = 4141;

    explicit LabsPane(QWidget* parent = nullptr);
    explicit LabsPane(Options options, QWidget* parent = nullptr);

    /// Whether a stored "dashboardPort" means the dashboard runs.
    static bool isServingPort(qint64 port)
    {
        return port >= 1 && port <= 65535;
    }

    /// The toggle's change: stores `port` (the default when below 1) or 0, then applies it.
    void setDashboardOn(bool on);
    /// Return in the port field: stores the field's port while the dashboard is on, else 0.
    void submitPort();
    /// "Open": the running dashboard's page in the browser, through a short-lived private file
    /// that hands it the key. Nothing while the server has no port; when no browser can be
    /// opened the pane says so and offers to copy the address.
    void openDashboard();
    /// "Copy address": the running dashboard's address, with its key, to the clipboard.
    void copyAddress();

    bool dashboardOn() const
    {
        return m_dashboardOn;
    }
    int port() const
    {
        return m_port;
    }
    /// The pane's one line about the dashboard (a failure, a copied address); empty when hidden.
    QString note() const;

private:
    void store(qint64 value);
    /// Shows the switch and buttons as the server runs, and why it does not when it failed.
    void showServer();
    void setNote(const QString& text);

    Options m_options;
    int m_port = kDefaultPort;
    bool m_dashboardOn = false;
    CVToggle* m_toggle = nullptr;
    QLineEdit* m_portField = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_copy = nullptr;
    SettingRow* m_portRow = nullptr;
    CVToggle* m_lockScreen = nullptr;
};

} // namespace corvelle
