#pragma once

#include <QWidget>

class QLineEdit;

namespace corvelle
{

class CVToggle;
class SecondsField;

/// When an unanswered request escalates, the push topic escalations go to, and the quiet scenes
/// (screen sharing, Focus) that hold cards back. Every control starts from the stored value when
/// the pane is built and writes its change at once; the topic is written only on Return.
class NotificationsPane final : public QWidget
{
    Q_OBJECT
public:
    /// `topic` is what the topic field starts with (the stored "ntfyTopic").
    explicit NotificationsPane(QString topic, QWidget* parent = nullptr);

private:
    SecondsField* m_escalation = nullptr;
    QLineEdit* m_topic = nullptr;
    CVToggle* m_screenShare = nullptr;
    CVToggle* m_focus = nullptr;
};

} // namespace corvelle
