#include "app/services/CVAppleScript.h"

#include "app/services/AlertPresenter.h"
#include "core/base/Log.h"
#include "platform/GuiThread.h"
#include "platform/ScriptEngine.h"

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

void report(const std::string& application, const std::string& purpose)
{
    if (!reported().insert(application).second)
        return;
    const QString name = QString::fromStdString(application);
    AlertSpec alert;
    alert.message = QStringLiteral("Corvelle can't control ") + name;
    // "your terminal" starts a sentence here; an application's own name keeps its case ("iTerm2").
    QString subject = name;
    if (subject.startsWith(QStringLiteral("your ")))
        subject[0] = QLatin1Char('Y');
    alert.informativeText = subject + QStringLiteral(" refused ") + QString::fromStdString(purpose)
                            + QStringLiteral(": it does not accept control from Corvelle.\n\nLook in ") + name
                            + QStringLiteral("'s own settings for remote control or scripting, then try again.");
    // There is no system page that grants this, so nothing but the acknowledgement is offered.
    alert.buttons = {QStringLiteral("OK")};
    AlertPresenter::shared().present(alert);
}

void reportKeystrokes(const std::string& purpose)
{
    if (!reported().insert(kKeystrokesMarker).second)
        return;
    AlertSpec alert;
    alert.message = QStringLiteral("Corvelle can't type into this terminal");
    alert.informativeText = QStringLiteral("This terminal has no control channel, so ")
                            + QString::fromStdString(purpose)
                            + QStringLiteral(" works by typing the text for you \u2014 and the desktop refused the "
                                             "keys.\n\nTyping needs an X11 session with xdotool installed; under "
                                             "Wayland, run the agent in tmux, kitty or WezTerm.");
    alert.buttons = {QStringLiteral("OK")};
    AlertPresenter::shared().present(alert);
}

} // namespace AutomationConsent

// The alerts come after the runner has returned, so the caller sees its failure at once.
template <typename Function> void later(Function function)
{
    GuiThread::post(std::move(function));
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
