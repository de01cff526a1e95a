#pragma once

#include "app/kit/PressFeedbackButton.h"

namespace corvelle
{

/// A short word on a faint capsule: the reply bar's quick replies.
class CapsuleTextButton final : public PressFeedbackButton
{
public:
    explicit CapsuleTextButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintBackground(QPainter& painter) override;
    void paintContent(QPainter& painter) override;
};

} // namespace corvelle
