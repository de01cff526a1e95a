#pragma once

#include <QObject>

#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace corvelle
{

/// The request ids a control counts on screen. A view sets `current` whenever its text changes;
/// the ids become `shown` only when the control is painted with that text, so a click acts on
/// what the user could see, never on a request that arrived after the last picture.
class ShownOnScreen final : public QObject
{
public:
    /// Watches the paints of `control`, which it belongs to.
    explicit ShownOnScreen(QWidget* control);

    void setCurrent(std::vector<std::string> ids);
    /// The control went out of sight: until it is painted again it shows nothing.
    void forget();
    /// The ids of the last picture of the control; empty before its first paint.
    const std::vector<std::string>& shown() const
    {
        return m_shown;
    }
    /// What a click acts on: the ids shown when its press began (a press may repaint the control
    /// before the release acts), else the ids shown now.
    std::vector<std::string> forClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<std::string> m_current;
    std::vector<std::string> m_shown;
    std::optional<std::vector<std::string>> m_atPress;
};

} // namespace corvelle
