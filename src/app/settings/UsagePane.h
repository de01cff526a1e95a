#pragma once

#include "core/agents/HookChangePlan.h"
#include "core/base/Result.h"

#include <QWidget>

#include <functional>

class QPushButton;

namespace corvelle
{

class CVToggle;
class SettingRow;

/// The Usage pane: the usage chips of the expanded panel on or off, and the status-line bridge
/// that lets the application read Claude Code's rate limits, connected and disconnected through
/// the reviewed change plan.
class UsagePane final : public QWidget
{
    Q_OBJECT
public:
    /// Where the pane reads and plans; empty members get the real bridge (Claude Code's default
    /// settings file and the bridge script).
    struct Options
    {
        std::function<bool()> isInstalled;
        std::function<Result<HookChangePlan>(bool connecting)> plan;
    };

    explicit UsagePane(Options options = {}, QWidget* parent = nullptr);

    /// Builds, reviews and applies the bridge's plan. After a write the row shows the bridge as
    /// read again from the files; a cancelled review changes nothing; a failure is shown in an
    /// alert and the row keeps its state.
    void changeBridge(bool connecting);

    bool connected() const
    {
        return m_connected;
    }

private:
    void showBridge();

    Options m_options;
    bool m_connected = false;
    CVToggle* m_showLimits = nullptr;
    SettingRow* m_bridgeRow = nullptr;
    QPushButton* m_bridgeButton = nullptr;
};

} // namespace corvelle
