#pragma once

#include "app/kit/PressFeedbackButton.h"

#include <QColor>
#include <QFont>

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

protected:
    void paintContent(QPainter& painter) override;

private:
    QFont m_font;
    QString m_title;
    QColor m_colour;
};

} // namespace corvelle
