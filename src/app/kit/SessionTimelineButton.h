#pragma once

#include "app/kit/PressFeedbackButton.h"

#include <functional>

namespace corvelle
{

/// The clock button that opens a session's activity timeline.
class SessionTimelineButton final : public PressFeedbackButton
{
public:
    explicit SessionTimelineButton(std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintContent(QPainter& painter) override;
};

} // namespace corvelle
