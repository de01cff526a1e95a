/*
 * Builds the fixed-size row of widgets in a session card's header. `parts()` decides which widgets
 * appear and in what order from three plain inputs, and the constructor walks that list and
 * creates a `TerminalIcon`, `JumpPill` or `AgeLabel` for each entry. `AgeLabel` measures and
 * paints its text with the same monospaced font, so the width it asks for matches the width it
 * draws.
 */
#include "app/kit/PillCluster.h"

#include "app/kit/AgeText.h"
#include "app/kit/ControlLook.h"
#include "app/kit/JumpPill.h"
#include "app/kit/TerminalIcon.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace corvelle
{

namespace
{

// Gap in pixels between neighbouring parts, and no margins around them.
constexpr int kSpacing = 5;
// Narrowest width of the age text in points. Because the text is right-aligned, shorter ages are
// padded on the left.
constexpr double kAgeMinWidth = 28.0;

// The age, right-aligned in a minimum width so ages of different lengths line up.
class AgeLabel final : public QWidget
{
public:
    AgeLabel(QString text, QWidget* parent)
        : QWidget(parent)
        , m_text(std::move(text))
    {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // The width is the larger of the minimum and the text's advance, plus one, rounded up. An
        // advance of 20.3 gives 28 + 1 = 29; an advance of 31.2 gives ceil(32.2) = 33.
        const QFontMetricsF metrics(font());
        // A point to spare past the right edge: a monospaced glyph's ink may run past its advance.
        return {int(std::ceil(std::max(kAgeMinWidth, metrics.horizontalAdvance(m_text)) + 1)),
                int(std::ceil(metrics.height()))};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(ControlLook::ageText(CVInterfaceStyle::current()));
        // The rectangle loses one point on the right, matching the spare point in sizeHint, so the
        // right-aligned text ends one point inside the edge.
        painter.drawText(
            QRectF(rect()).adjusted(0, 0, -1, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, m_text);
    }

private:
    QFont font() const
    {
        // sizeHint and paintEvent both take their font from here, so the width measured is the
        // width drawn.
        return ControlLook::labelMono(10.5, QFont::Medium).toQFont();
    }
    QString m_text;
};

} // namespace

std::vector<PillCluster::Part>
PillCluster::parts(const std::optional<std::string>& terminal, bool showJump, bool hasAge)
{
    std::vector<Part> result;
    if (terminal)
        result.push_back(Part::terminalIcon);
    if (showJump)
        result.push_back(Part::jumpPill);
    if (hasAge)
        result.push_back(Part::age);
    return result;
}

PillCluster::PillCluster(
    const QString& source, const JumpRequest& request, bool showJump, std::optional<double> age, QWidget* parent)
    : QWidget(parent)
    , m_source(source)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    // A part is listed only when its value is present, so `*request.terminal` and `*age` below are
    // dereferenced only when they hold a value.
    for (Part part : parts(request.terminal, showJump, age.has_value())) {
        switch (part) {
        case Part::terminalIcon:
            layout->addWidget(new TerminalIcon(QString::fromStdString(*request.terminal), this), 0, Qt::AlignVCenter);
            break;
        case Part::jumpPill:
            layout->addWidget(new JumpPill(request, this), 0, Qt::AlignVCenter);
            break;
        case Part::age:
            layout->addWidget(new AgeLabel(ageString(*age), this), 0, Qt::AlignVCenter);
            break;
        }
    }
    // With a fixed policy the cluster keeps the size its layout computes from the parts' hints
    // instead of stretching.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

const QString& PillCluster::source() const
{
    return m_source;
}

} // namespace corvelle
