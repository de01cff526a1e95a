#include "app/settings/ShortcutsPanePreviews.h"

#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/PreviewRegistry.h"
#include "app/settings/CVShortcuts.h"
#include "app/settings/KeyRecorder.h"
#include "app/settings/PaneHeader.h"
#include "app/settings/ShortcutField.h"
#include "app/settings/ShortcutsPane.h"
#include "platform/AccessibilityTrust.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QVBoxLayout>

#include <memory>

namespace corvelle
{
namespace
{

// The settings window's content column: 760 wide less the 208-point sidebar and its rule.
constexpr int kColumnWidth = 551;

/// The pane under its header on the style's surface, with the column's insets.
class ShortcutsColumn final : public QWidget
{
public:
    explicit ShortcutsColumn(const QJsonObject& fixture)
        : m_trust(fixture.value("granted").toBool())
    {
        for (const auto& value : fixture.value("unbound").toArray())
            if (const auto action = actionFromRaw(value.toString().toStdString()))
                CVShortcuts::set(std::nullopt, *action);
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(26, 14, 26, 26);
        stack->setSpacing(20);
        stack->addWidget(new PaneHeader(Pane::shortcuts, this));
        ShortcutsPane::Options options;
        options.trust = &m_trust;
        auto* pane = new ShortcutsPane(options, this);
        stack->addWidget(pane);
        stack->addStretch(1);

        // A refused key: the clash note as recording ^A for deny leaves it.
        if (const auto clash = actionFromRaw(fixture.value("clashIn").toString().toStdString())) {
            ShortcutField* field = pane->field(*clash);
            field->recorder()->clicked();
            field->capture(KeyPress{0, "a", 0x40000});
        }
        if (const auto waiting = actionFromRaw(fixture.value("recording").toString().toStdString()))
            pane->field(*waiting)->recorder()->clicked();
    }

    QSize sizeHint() const override
    {
        const int height = layout()->heightForWidth(kColumnWidth);
        return {kColumnWidth, height > 0 ? height : layout()->sizeHint().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), CVInterfaceStyle::current().surface());
    }

private:
    ManualAccessibilityTrust m_trust;
};

} // namespace

void registerShortcutsPanePreviews(PreviewRegistry& registry)
{
    registry.addView("shortcuts-pane", "the Shortcuts settings pane", [](const QJsonObject& fixture) {
        auto preview = std::make_unique<ShortcutsColumn>(fixture);
        preview->resize(preview->sizeHint());
        return preview;
    });
    registry.addState("shortcuts-pane", "defaults-not-granted", QJsonObject{});
    registry.addState("shortcuts-pane",
                      "granted-edited",
                      QJsonObject{{"granted", true},
                                  {"unbound", QJsonArray{"bypass"}},
                                  {"clashIn", "deny"},
                                  {"recording", "jump"}});
    registry.addState("shortcuts-pane",
                      "shortcuts-off-studio",
                      QJsonObject{{"settings", QJsonObject{{"shortcutsEnabled", false}, {"interfaceStyle", "studio"}}}});
}

} // namespace corvelle
