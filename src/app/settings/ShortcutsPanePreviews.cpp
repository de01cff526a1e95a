/*
 * Builds the Shortcuts pane's preview from a JSON fixture and registers it with three named
 * states. The column owns a manual accessibility check, a manual input source and the grabs reader
 * built on it, and hands the check and the reader to the pane. The fixture sets the stored
 * bindings before the pane is built, then sets what the input source reports as held elsewhere,
 * then drives field recorders to show a clash or a waiting recorder.
 */
#include "app/settings/ShortcutsPanePreviews.h"

#include "app/kit/PreviewRegistry.h"
#include "app/prefs/CVShortcuts.h"
#include "app/prefs/KeyEventAdapter.h"
#include "app/prefs/ShortcutGrabs.h"
#include "app/settings/KeyRecorder.h"
#include "app/settings/PanePreviewColumn.h"
#include "app/settings/ShortcutField.h"
#include "app/settings/ShortcutsPane.h"
#include "core/terminal/KeyBindingRules.h"
#include "platform/AccessibilityTrust.h"
#include "platform/GlobalInput.h"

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
        // Runs before the pane exists, so its rows are built from bindings already cleared; names
        // `actionFromRaw` does not recognise are skipped.
        for (const auto& value : fixture.value("unbound").toArray())
            if (const auto action = actionFromRaw(value.toString().toStdString()))
                CVShortcuts::set(std::nullopt, *action);
        ShortcutsPane::Options options;
        options.trust = &m_trust;
        options.grabs = &m_grabs;
        // `options` points at `m_trust` and `m_grabs`, which live as long as the column that also
        // parents the pane.
        auto* pane = new ShortcutsPane(options, this);
        setContent(pane);
        // The server's answer: the fixture's actions have keys another program holds.
        std::vector<KeyGrab> held;
        // Read after the unbinding above: an action that is both unbound and held has no binding,
        // so it adds no grab, and neither does a binding with no X11 form.
        for (const auto& value : fixture.value("heldElsewhere").toArray())
            if (const auto action = actionFromRaw(value.toString().toStdString()))
                if (const auto binding = CVShortcuts::get(*action))
                    if (const auto chord = KeyEventAdapter::toX11(*binding))
                        held.push_back({chord->keysym, chord->modifiers});
        m_input.answerGrabs(held);

        // A refused key: the clash note as recording approve's Shift+Super+A for deny leaves it.
        if (const auto clash = actionFromRaw(fixture.value("clashIn").toString().toStdString())) {
            // The recorder is clicked before the key press is fed in, as a user would start
            // recording.
            ShortcutField* field = pane->field(*clash);
            field->recorder()->clicked();
            field->capture(KeyPress{0, "a", KeyBindingRules::shift | KeyBindingRules::command});
        }
        // Left clicked with no key after it, so the view shows that field still waiting for a key.
        if (const auto waiting = actionFromRaw(fixture.value("recording").toString().toStdString()))
            pane->field(*waiting)->recorder()->clicked();
    }

private:
    ManualAccessibilityTrust m_trust;
    ManualGlobalInput m_input;
    // Built from `m_input`, which is declared just above and so already exists; reordering these
    // members would hand the reader an unbuilt input source.
    ShortcutGrabs m_grabs{m_input};
};

} // namespace

void registerShortcutsPanePreviews(PreviewRegistry& registry)
{
    registry.addView("shortcuts-pane", "the Shortcuts settings pane", [](const QJsonObject& fixture) {
        return std::make_unique<ShortcutsColumn>(fixture);
    });
    // An empty fixture: nothing granted, nothing unbound, held, clashing or recording.
    registry.addState("shortcuts-pane", "defaults-not-granted", QJsonObject{});
    registry.addState("shortcuts-pane",
                      "granted-edited",
                      QJsonObject{{"granted", true},
                                  {"unbound", QJsonArray{"bypass"}},
                                  {"clashIn", "deny"},
                                  {"recording", "jump"},
                                  {"heldElsewhere", QJsonArray{"approve"}}});
    registry.addState(
        "shortcuts-pane",
        "shortcuts-off-studio",
        QJsonObject{{"settings", QJsonObject{{"shortcutsEnabled", false}, {"interfaceStyle", "studio"}}}});
}

} // namespace corvelle
