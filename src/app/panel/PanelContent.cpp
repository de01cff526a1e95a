#include "app/panel/PanelContent.h"

namespace corvelle
{
namespace
{

/// A view with a size and nothing in it.
class BlankView final : public QWidget
{
public:
    BlankView(QSize hint, QWidget* parent)
        : QWidget(parent)
        , m_hint(hint)
    {
    }
    QSize sizeHint() const override
    {
        return m_hint;
    }

private:
    QSize m_hint;
};

} // namespace

PanelContent PanelContent::standard(EventStore& /*store*/, UsageModel* /*usage*/, DecisionGate* /*decisions*/)
{
    // The panel's own views take these places as they are built.
    return blank();
}

PanelContent PanelContent::blank(QSize expanded, QSize compactSide)
{
    PanelContent content;
    content.expanded = [expanded](QWidget* parent) -> QWidget* { return new BlankView(expanded, parent); };
    content.compactLeading = [compactSide](QWidget* parent) -> QWidget* { return new BlankView(compactSide, parent); };
    content.compactTrailing = [compactSide](QWidget* parent) -> QWidget* { return new BlankView(compactSide, parent); };
    return content;
}

} // namespace corvelle
