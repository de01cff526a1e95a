#pragma once

#include "app/kit/PressFeedbackButton.h"
#include "app/services/TerminalJumper.h"

namespace corvelle
{

/// The "^G" pill that brings the agent's terminal tab to the front through the shared
/// `TerminalJumper`. The values are passed on as they are, absent ones included; a session of
/// another machine (with a host) is never jumped to, so there the pill does nothing.
class JumpPill final : public PressFeedbackButton
{
    Q_OBJECT

public:
    explicit JumpPill(JumpRequest request, QWidget* parent = nullptr);

    const JumpRequest& request() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintBackground(QPainter& painter) override;
    void paintContent(QPainter& painter) override;

private:
    void jump();

    JumpRequest m_request;
};

} // namespace corvelle
