#pragma once

#include <QAbstractButton>

#include <functional>

namespace corvelle
{

/// A borderless button that draws its label at 60 % opacity while pressed and fully otherwise,
/// with no animation: the press feedback every control of the kit shares. Subclasses paint what
/// stays put under a press (fill, border) in `paintBackground` and the label in `paintContent`.
class PressFeedbackButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit PressFeedbackButton(QWidget* parent = nullptr);

protected:
    /// Runs `action` (when there is one) on every click.
    void runOnClick(std::function<void()> action);
    void paintEvent(QPaintEvent* event) override;
    /// Drawn at full opacity, pressed or not.
    virtual void paintBackground(QPainter& painter);
    /// Drawn at the press opacity.
    virtual void paintContent(QPainter& painter) = 0;
};

} // namespace corvelle
