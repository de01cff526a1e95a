#pragma once

#include "app/kit/ControlLook.h"
#include "app/kit/PressFeedbackButton.h"

#include <functional>
#include <optional>

namespace corvelle
{

/// A full-width rounded decision button coloured by its kind, with an optional shortcut hint at
/// the trailing edge. The title stays on one line and centred whatever the hint.
class WideButton final : public PressFeedbackButton
{
    Q_OBJECT

public:
    using Kind = WideButtonKind;

    WideButton(const QString& title,
               Kind kind,
               std::optional<QString> hint,
               std::function<void()> action,
               QWidget* parent = nullptr);

    Kind kind() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintBackground(QPainter& painter) override;
    void paintContent(QPainter& painter) override;

private:
    QString m_title;
    Kind m_kind;
    std::optional<QString> m_hint;
};

} // namespace corvelle
