#pragma once

#include "app/kit/PressFeedbackButton.h"

#include <QLayout>

namespace corvelle
{

/// A press-feedback button whose content is a layout of labels (an answer option with its
/// number and wrapped text): its size, and its height at a width, are the layout's.
class LaidOutButton : public PressFeedbackButton
{
public:
    using PressFeedbackButton::PressFeedbackButton;

    bool hasHeightForWidth() const override
    {
        return true;
    }
    int heightForWidth(int width) const override
    {
        return layout()->totalHeightForWidth(width);
    }
    QSize sizeHint() const override
    {
        return layout()->totalSizeHint();
    }
};

} // namespace corvelle
