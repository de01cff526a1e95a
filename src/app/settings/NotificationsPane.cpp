/*
 * Builds the notifications pane as three cards in one column: the escalation delay, the phone's
 * push topic, and the quiet-scene switches. Each control starts from its stored setting and writes
 * back through it. The topic field is masked, can be flipped by its Show/Hide button, and is
 * stored only on Return. When a do-not-disturb source is given, the pane follows its changed
 * signal to enable or disable that switch and set its caption.
 */
#include "app/settings/NotificationsPane.h"

#include "app/kit/CVColor.h"
#include "app/kit/PlainText.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/PushAddress.h"
#include "app/settings/CVToggle.h"
#include "app/settings/PaneControls.h"
#include "app/settings/SecondsField.h"
#include "app/settings/SectionCard.h"
#include "app/settings/SettingRow.h"
#include "app/settings/SettingsLook.h"
#include "platform/DesktopDoNotDisturb.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvelle
{

namespace
{

// The room that the topic field and its Show button share, passed through
// SettingsLook::controlWidth.
constexpr int kTopicWidth = 178;

// Style sheet for the topic field: the unfocused fill, the text colour and the focused fill go
// into %1, %2 and %3 in that order.
QString textFieldStyle()
{
    const QColor fill = SettingsLook::fieldFill(false);
    const QColor focusFill = SettingsLook::fieldFill(true);
    const QColor text = SettingsLook::primaryText();
    return QStringLiteral("QLineEdit { background: %1; color: %2;"
                          " border: 1px solid rgba(255, 255, 255, 30); border-radius: 5px; padding: 3px 6px;"
                          // The masked topic is drawn as middle dots (U+00B7): the style's
                          // default, a large circle, makes a topic of fifteen characters
                          // wider than the field beside its Show button, which then scrolls
                          // its start out of view.
                          " lineedit-password-character: 183; }"
                          "QLineEdit:focus { background: %3; }")
        .arg(styleSheetColor(fill), styleSheetColor(text), styleSheetColor(focusFill));
}

} // namespace

NotificationsPane::NotificationsPane(QString topic, QWidget* parent, DesktopDoNotDisturb* doNotDisturb)
    : QWidget(parent)
{
    QVBoxLayout* cards = PaneControls::cardColumn(this);

    auto* followUp = new SectionCard(QStringLiteral("Follow-up"), std::nullopt, this);
    // The writer stores the committed seconds and returns what the setting then reads back.
    // storedSecondsField shows that returned value, so any value the setting changes on store
    // appears as it was stored.
    m_escalation =
        PaneControls::storedSecondsField(CVSettings::escalationSeconds(), 52, QStringLiteral("sec"), [](int seconds) {
            CVSettings::escalationSeconds.set(seconds);
            return CVSettings::escalationSeconds();
        });
    // Each control's object name is its settings key.
    m_escalation->setObjectName(CVSettings::escalationSeconds.key);
    followUp->addRow(new SettingRow(
        QStringLiteral("Escalate unanswered permissions"),
        QStringLiteral(
            "Repeat the chime and mark the ghost in the system tray while a request sits waiting. 0 turns it off."),
        false,
        m_escalation));
    cards->addWidget(followUp);

    // The same host names both the card's caption and the topic row's label.
    const QString host = PushAddress::host();
    auto* phone = new SectionCard(QStringLiteral("Phone"),
                                  QStringLiteral("Escalations POST to ") + host
                                      + QStringLiteral("/<topic> \u2014 subscribe in the ntfy app. Nothing else ever "
                                                       "leaves this computer."),
                                  this);
    // Created without a parent; adding it to topicLine below places it inside topicField.
    m_topic = new QLineEdit(topic);
    m_topic->setObjectName(CVSettings::ntfyTopic.key);
    m_topic->setPlaceholderText(QStringLiteral("my-secret-topic"));
    m_topic->setFont(SettingsLook::rowLabel().toQFont());
    m_topic->setStyleSheet(textFieldStyle());
    // Shown masked, as a password is: the pane is seen on shared screens and in screenshots. The
    // button beside it shows it for checking and masks it again.
    m_topic->setEchoMode(QLineEdit::Password);
    auto* reveal = PaneControls::smallButton(QStringLiteral("Show"));
    reveal->setObjectName(QStringLiteral("revealTopic"));
    reveal->setAccessibleName(QStringLiteral("Show the topic"));
    connect(reveal, &QPushButton::clicked, this, [this, reveal] {
        // The current echo mode decides the flip: a masked field becomes readable and the button
        // then offers Hide, and the next click reverses both.
        const bool masked = m_topic->echoMode() == QLineEdit::Password;
        m_topic->setEchoMode(masked ? QLineEdit::Normal : QLineEdit::Password);
        reveal->setText(masked ? QStringLiteral("Hide") : QStringLiteral("Show"));
        reveal->setAccessibleName(masked ? QStringLiteral("Hide the topic") : QStringLiteral("Show the topic"));
    });
    // The field and its button together take the room the field alone had: a wider row would
    // widen the pane past its scroll area at the largest text scale.
    m_topic->setFixedWidth(
        std::max(SettingsLook::controlWidth(kTopicWidth) - reveal->sizeHint().width() - 6, reveal->sizeHint().width()));
    // A parentless container for the field and its button, handed to SettingRow as the row's
    // control.
    auto* topicField = new QWidget;
    auto* topicLine = new QHBoxLayout(topicField);
    topicLine->setContentsMargins(0, 0, 0, 0);
    topicLine->setSpacing(6);
    topicLine->addWidget(m_topic);
    topicLine->addWidget(reveal, 0, Qt::AlignVCenter);
    // The topic is a secret: it goes to the settings file (owner-only) and nowhere else, and only
    // when the user confirms it with Return.
    connect(m_topic, &QLineEdit::returnPressed, this, [this] {
        // What is stored is the field text passed through trimmedSpacesAndTabs, while the field
        // itself keeps the text as typed.
        CVSettings::ntfyTopic.set(trimmedSpacesAndTabs(m_topic->text()));
    });
    phone->addRow(new SettingRow(host + QStringLiteral(" topic"),
                                 QStringLiteral("Pick something unguessable \u2014 anyone with the topic sees the "
                                                "notification."),
                                 false,
                                 topicField));
    cards->addWidget(phone);

    auto* quiet = new SectionCard(QStringLiteral("Quiet scenes"),
                                  QStringLiteral("While a scene is active, cards queue silently \u2014 no sound, no "
                                                 "auto-expand. The panel's count still moves."),
                                  this);
    // toggle binds the switch to the setting: it starts from the stored value and writes each
    // change.
    m_screenShare = PaneControls::toggle(CVSettings::screenShareGuard);
    quiet->addRow(
        new SettingRow(QStringLiteral("Screen is being shared"),
                       QStringLiteral("Nothing pops open mid-demo. Seen: the desktop's own screen sharing through "
                                      "PipeWire (GNOME, KDE, wlroots portals) and meeting apps' sharing bars. "
                                      "Not seen: a browser sharing one tab, or an app that captures the "
                                      "screen itself on X11."),
                       true,
                       m_screenShare));
    m_focus = PaneControls::toggle(CVSettings::focusGuard);
    // The row is kept so that showDoNotDisturb can set its caption later.
    m_focusRow = new SettingRow(QStringLiteral("Do not disturb is on"), std::nullopt, false, m_focus);
    quiet->addRow(m_focusRow);
    cards->addWidget(quiet);
    // Without a source, the switch stays enabled with no caption.
    if (doNotDisturb) {
        connect(doNotDisturb, &DesktopDoNotDisturb::changed, this, [this, doNotDisturb] {
            showDoNotDisturb(doNotDisturb->told());
        });
        // Applied now as well, so the row matches the current state before any change signal
        // arrives.
        showDoNotDisturb(doNotDisturb->told());
    }
}

NotificationsPane::QuietRow NotificationsPane::doNotDisturbRow(std::optional<bool> told)
{
    // Only a definite false disables the switch. A true value, or an unknown one (nullopt, which
    // compares unequal to false), gives the default row: enabled and without a caption.
    if (told == false)
        return {false, QStringLiteral("This desktop does not tell Corvelle when do not disturb is on.")};
    return {};
}

void NotificationsPane::showDoNotDisturb(std::optional<bool> told)
{
    // The enabled state and the caption are both applied on every call, so the switch becomes
    // usable again when the desktop later reports true or unknown.
    const QuietRow row = doNotDisturbRow(told);
    m_focus->setEnabled(row.enabled);
    m_focusRow->setCaption(row.caption);
}

} // namespace corvelle
