#include "app/settings/ShortcutsPanePreviews.h"

#include "app/kit/PreviewRegistry.h"
#include "app/settings/CVShortcuts.h"
#include "app/settings/KeyRecorder.h"
#include "app/settings/PanePreviewColumn.h"
#include "app/settings/ShortcutField.h"
#include "app/settings/ShortcutsPane.h"
#include "platform/AccessibilityTrust.h"

#include <QJsonArray>
#include <QJsonObject>

#include <memory>

namespace corvelle
{
namespace
{

/// The pane over a fixture's permission, bindings and recorders.
class ShortcutsColumn final : public PanePreviewColumn
{
public:
    explicit ShortcutsColumn(const QJsonObject& fixture)
        : PanePreviewColumn(Pane::shortcuts)
        , m_trust(fixture.value("granted").toBool())
    {
        for (const auto& value : fixture.value("unbound").toArray())
            if (const auto action = actionFromRaw(value.toString().toStdString()))
                CVShortcuts::set(std::nullopt, *action);
        ShortcutsPane::Options options;
        options.trust = &m_trust;
        auto* pane = new ShortcutsPane(options, this);
        setContent(pane);

        // A refused key: the clash note as recording ^A for deny leaves it.
        if (const auto clash = actionFromRaw(fixture.value("clashIn").toString().toStdString())) {
            ShortcutField* field = pane->field(*clash);
            field->recorder()->clicked();
            field->capture(KeyPress{0, "a", 0x40000});
        }
        if (const auto waiting = actionFromRaw(fixture.value("recording").toString().toStdString()))
            pane->field(*waiting)->recorder()->clicked();
    }

private:
    ManualAccessibilityTrust m_trust;
};

} // namespace

void registerShortcutsPanePreviews(PreviewRegistry& registry)
{
    registry.addView("shortcuts-pane", "the Shortcuts settings pane", [](const QJsonObject& fixture) {
        return std::make_unique<ShortcutsColumn>(fixture);
    });
    registry.addState("shortcuts-pane", "defaults-not-granted", QJsonObject{});
    registry.addState(
        "shortcuts-pane",
        "granted-edited",
        QJsonObject{{"granted", true}, {"unbound", QJsonArray{"bypass"}}, {"clashIn", "deny"}, {"recording", "jump"}});
    registry.addState(
        "shortcuts-pane",
        "shortcuts-off-studio",
        QJsonObject{{"settings", QJsonObject{{"shortcutsEnabled", false}, {"interfaceStyle", "studio"}}}});
}

} // namespace corvelle
