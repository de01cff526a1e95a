#pragma once

#include <QWidget>

#include <optional>

class QLineEdit;

namespace corvelle
{

class CVToggle;
class DesktopDoNotDisturb;
class SecondsField;
class SettingRow;

/// When an unanswered request escalates, the push topic escalations go to, and the quiet scenes
/// (screen sharing, the desktop's do not disturb) that hold cards back. Every control starts from the stored value when
/// the pane is built and writes its change at once; the topic is written only on Return.
class NotificationsPane final : public QWidget
{
    Q_OBJECT
public:
    /// `topic` is what the topic field starts with (the stored "ntfyTopic"); `doNotDisturb`
    /// says whether this desktop tells its do-not-disturb state (none: taken as telling).
    explicit NotificationsPane(QString topic, QWidget* parent = nullptr, DesktopDoNotDisturb* doNotDisturb = nullptr);

    /// How the do-not-disturb row shows: whether its switch can be used, and its caption.
    struct QuietRow
    {
        bool enabled = true;
        std::optional<QString> caption;
        bool operator==(const QuietRow&) const = default;
    };
    /// From whether the desktop tells (none: not known yet).
    static QuietRow doNotDisturbRow(std::optional<bool> told);

private:
    void showDoNotDisturb(std::optional<bool> told);

    SecondsField* m_escalation = nullptr;
    QLineEdit* m_topic = nullptr;
    CVToggle* m_screenShare = nullptr;
    CVToggle* m_focus = nullptr;
    SettingRow* m_focusRow = nullptr;
};

} // namespace corvelle
