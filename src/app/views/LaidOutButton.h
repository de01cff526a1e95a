#pragma once

#include "app/kit/ControlLook.h"
#include "app/kit/PressFeedbackButton.h"

#include <QGraphicsOpacityEffect>
#include <QLayout>

namespace corvelle
{

/// A press-feedback button whose content is a layout of labels (an answer option with its
/// number and wrapped text): its size, and its height at a width, are the layout's. Its labels
/// are the button's label, so they are what a press dims.
class LaidOutButton : public PressFeedbackButton
{
public:
    explicit LaidOutButton(QWidget* parent = nullptr)
        : PressFeedbackButton(parent)
    {
        const auto dim = [this](bool down) {
            for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!down) {
                    child->setGraphicsEffect(nullptr);
                    continue;
                }
                auto* effect = new QGraphicsOpacityEffect(child);
                effect->setOpacity(ControlLook::pressOpacity(true));
                child->setGraphicsEffect(effect);
            }
        };
        connect(this, &QAbstractButton::pressed, this, [dim] { dim(true); });
        connect(this, &QAbstractButton::released, this, [dim] { dim(false); });
    }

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
