#pragma once

#include <QAbstractButton>

namespace corvelle
{

/// A borderless button that draws its content at 60 % opacity while pressed and fully otherwise,
/// with no animation: the press feedback every control of the kit shares. Subclasses paint their
/// content in `paintContent`.
class PressFeedbackButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PressFeedbackButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    virtual void paintContent(QPainter& painter) = 0;
};

} // namespace corvelle
