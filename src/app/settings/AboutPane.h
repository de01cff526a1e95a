#pragma once

#include "core/agents/AgentSpec.h"
#include "core/agents/HookChangePlan.h"
#include "core/base/Result.h"

#include <QVariantMap>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;

namespace corvelle
{

class AlertPresenter;
class Scheduler;
class UrlOpener;

/// The settings window's "About" pane: the mascot, the name and version line, links to the
/// project's pages, and "Disconnect all agents", which removes our hooks from every agent and the
/// usage bridge in one reviewed step and turns automatic agent configuration off.
class AboutPane final : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        /// Drives the mascot's animation; the pane runs its own clock when null.
        Scheduler* clock = nullptr;
        /// Alerts and web pages; the application's when null.
        AlertPresenter* alerts = nullptr;
        UrlOpener* urls = nullptr;
        /// The version entries ("CFBundleShortVersionString", "CFBundleVersion",
        /// "CVReleaseChannel"); `bundleInfo()` when absent.
        std::optional<QVariantMap> info;
        /// The agents "Disconnect all agents" looks at; the whole agent table when absent.
        std::optional<std::vector<AgentSpec>> agents;
    };

    static constexpr const char* kSourceURL = "https://github.com/corvelle/corvelle";
    static constexpr const char* kIssuesURL = "https://github.com/corvelle/corvelle/issues";

    enum class DisconnectOutcome
    {
        /// Nothing of ours anywhere: no dialog was shown.
        nothingToDo,
        /// The user cancelled the review: nothing changed.
        cancelled,
        /// The hooks are gone and "autoConfigureAgents" is off.
        disconnected,
        /// A plan or the write failed; the alert said so and the setting stayed.
        failed,
    };

    explicit AboutPane(QWidget* parent = nullptr);
    explicit AboutPane(Options options, QWidget* parent = nullptr);
    ~AboutPane() override;

    /// This build's version entries.
    static QVariantMap bundleInfo();
    /// "v<short version> <channel> (<build>)": "?" for a missing version or build, an empty
    /// channel leaving two spaces.
    static QString version(const QVariantMap& info);

    /// The plans that take our hooks out: one per agent whose configuration holds something of
    /// ours (a configuration that merely cannot be read, with nothing of ours found in it, is left
    /// alone), then the usage bridge's when it is installed. The first failing plan is the error.
    static Result<std::vector<HookChangePlan>> disconnectPlans(const std::vector<AgentSpec>& agents);

    /// "Disconnect all agents": the plans reviewed together in one dialog, applied on
    /// confirmation. Every failure is shown as "Could not disconnect agents".
    DisconnectOutcome disconnectAll();

private:
    Options m_options;
    std::unique_ptr<Scheduler> m_ownClock;
    QLabel* m_version = nullptr;
    QPushButton* m_disconnect = nullptr;
};

} // namespace corvelle
