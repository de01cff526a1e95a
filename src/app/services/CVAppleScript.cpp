#include "app/services/CVAppleScript.h"

#include "app/services/AlertPresenter.h"
#include "core/base/Log.h"
#include "platform/ScriptEngine.h"

#include <QCoreApplication>
#include <QString>

#include <set>

namespace corvelle
{
namespace
{

constexpr int kAutomationRefused = -1743;
constexpr int kKeystrokesRefused = -1719;
const char* const kKeystrokesMarker = "__keystrokes";

// Who has been told about a missing permission in this run. Never cleared: declining an alert
// means the next refusal of the same kind is only logged until the next launch.
namespace AutomationConsent
{

std::set<std::string>& reported()
{
    static std::set<std::string> names;
    return names;
}

void openPrivacySettings(const char* page)
{
    // The privacy pages the alerts offer belong to another system; here there is nothing to open.
    logLine(std::string("Corvelle: no privacy settings page to open for ") + page);
}

void report(const std::string& application, const std::string& purpose)
{
    if (!reported().insert(application).second)
        return;
    const QString name = QString::fromStdString(application);
    AlertSpec alert;
    alert.message = QStringLiteral("Corvelle can't control ") + name;
    alert.informativeText =
        QStringLiteral("macOS blocked ") + QString::fromStdString(purpose)
        + QStringLiteral(" because Automation permission for ") + name
        + QStringLiteral(" hasn't been granted.\n\nTurn on ") + name
        + QStringLiteral(" under Corvelle in Privacy & Security \u203a Automation, then try again.");
    alert.buttons = {QStringLiteral("Open Privacy Settings"), QStringLiteral("Not Now")};
    if (AlertPresenter::shared().present(alert) == 0)
        openPrivacySettings("Automation");
}

void reportKeystrokes(const std::string& purpose)
{
    if (!reported().insert(kKeystrokesMarker).second)
        return;
    AlertSpec alert;
    alert.message = QStringLiteral("Corvelle needs Accessibility to type");
    alert.informativeText = QStringLiteral("This terminal has no scripting API, so ") + QString::fromStdString(purpose)
                            + QStringLiteral(" works by typing the text for you \u2014 and macOS only allows that with "
                                             "Accessibility turned on.\n\nTurn on Corvelle under Privacy & Security "
                                             "\u203a Accessibility, then try again.");
    alert.buttons = {QStringLiteral("Open Privacy Settings"), QStringLiteral("Not Now")};
    if (AlertPresenter::shared().present(alert) == 0)
        openPrivacySettings("Accessibility");
}

} // namespace AutomationConsent

// The alerts come after the runner has returned, so the caller sees its failure at once.
template <typename Function> void later(Function function)
{
    if (auto* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(function), Qt::QueuedConnection);
}

} // namespace

std::optional<std::string> CVAppleScript::run(const std::string& source, const std::string& purpose)
{
    const ScriptOutcome outcome = ScriptEngine::shared().run(source);
    if (!outcome.error)
        return outcome.result;
    logLine("Corvelle: AppleScript (" + purpose + ") failed: " + *outcome.error);
    if (outcome.errorNumber == kAutomationRefused) {
        later([application = outcome.application.value_or("your terminal"), purpose] {
            AutomationConsent::report(application, purpose);
        });
    } else if (outcome.errorNumber == kKeystrokesRefused) {
        later([purpose] { AutomationConsent::reportKeystrokes(purpose); });
    }
    return std::nullopt;
}

} // namespace corvelle
