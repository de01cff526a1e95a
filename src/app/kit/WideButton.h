#pragma once

#include "app/kit/ControlLook.h"
#include "app/kit/OutsideText.h"
#include "app/kit/PressFeedbackButton.h"

#include <functional>
#include <optional>

namespace corvelle
{

/// A full-width rounded decision button coloured by its kind, with an optional shortcut hint after
/// its title. Title and hint are centred together on one line. The title may come from outside
/// (an agent's suggested rule, "Always: Bash(cp … …:*)"): it is drawn as outside text, marked and
/// in the order it runs (`OutsideLine`).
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

    /// Where the content goes across a button `width` wide: title and hint centred together, 6
    /// apart; without room for both the title alone, centred; a title too wide even alone is cut
    /// (to `titleWidth`) and keeps the hint after it.
    struct Placement
    {
        double titleLeft = 0;
        double titleWidth = 0;
        /// Where the hint starts; none when it is left out.
        std::optional<double> hintLeft;
    };
    static Placement place(double width, double titleAdvance, std::optional<double> hintAdvance);

    Kind kind() const;
    /// The title as drawn, in `titleFont`.
    const OutsideLine& title() const;
    static QFont titleFont();
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintBackground(QPainter& painter) override;
    void paintContent(QPainter& painter) override;

private:
    OutsideLine m_title;
    Kind m_kind;
    std::optional<QString> m_hint;
};

} // namespace corvelle
