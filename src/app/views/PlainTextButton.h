#pragma once

#include "app/kit/PressFeedbackButton.h"

#include <QColor>
#include <QFont>
#include <QPainterPath>

#include <functional>

namespace corvelle
{

/// A borderless button that is only its title, in one font and colour, with the kit's press
/// feedback.
class PlainTextButton final : public PressFeedbackButton
{
public:
    PlainTextButton(
        const QString& title, QFont font, QColor colour, std::function<void()> action, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    /// Changes the text and the accessible name together.
    void setTitle(const QString& title);
    /// The outline of its letters where it draws them: all it paints, so a veil laid over it
    /// takes this shape and leaves the room round the letters untouched.
    QPainterPath letters() const;

protected:
    void paintContent(QPainter& painter) override;

private:
    /// Where the title's baseline starts: the title centred in the button.
    QPointF origin() const;

    QFont m_font;
    QString m_title;
    QColor m_colour;
};

} // namespace corvelle
