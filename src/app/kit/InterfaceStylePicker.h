#pragma once

#include "app/kit/CVInterfaceStyle.h"

#include <QWidget>

#include <vector>

class QAbstractButton;

namespace corvelle
{

/// The style chooser: a two-column grid of cards, each a style's preview with its name and
/// tagline, the chosen one ticked and edged in its accent. Choosing a card stores its raw value
/// under "interfaceStyle" at once; the picker follows that key, so a change made elsewhere
/// moves the tick too. A stored value that names no style leaves every card unticked.
class InterfaceStylePicker final : public QWidget
{
    Q_OBJECT
public:
    explicit InterfaceStylePicker(QWidget* parent = nullptr);

    /// The style in effect: the stored "interfaceStyle", or "classic" when it is absent or unknown.
    static QString selected();

private:
    /// One card per style, in `CVInterfaceStyle::allCases()` order, each named by its style.
    std::vector<QAbstractButton*> m_cells;
};

} // namespace corvelle
