/*
 * Makes the buttons of the settings panes. Small capsule push buttons share one style sheet and
 * differ in text colour and extra state rules; a flat link button paints its own text and arrow.
 * Every small button goes through smallStyled, which applies the sheet, the caption font and the
 * pointing cursor and turns auto-default off. small and destructive differ only in their text
 * colour, and both add the same disabled rule.
 */
#include "app/settings/PaneButtons.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/SymbolIcon.h"
#include "app/settings/SettingsLook.h"

#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace corvelle
{

namespace
{

// A disabled button fades into the card: the action is there but not available now.
QString disabledRule()
{
    return QStringLiteral(
        "QPushButton:disabled { background: rgba(255, 255, 255, 14); color: rgba(255, 255, 255, 90); }");
}

// The link's text followed by its arrow, both in the accent colour.
class LinkButton final : public QPushButton
{
public:
    LinkButton(const QString& text, QWidget* parent)
        : QPushButton(text, parent)
    {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setFont(SettingsLook::rowLabel().toQFont());
        // With auto-default off, the button does not become the default button that Return presses
        // in a dialog.
        setAutoDefault(false);
    }

    // The width is the text's advance plus the gap and the arrow's box rounded up; the height is
    // the taller of the text line and the arrow. For example, text 60 px wide and a box of 11.2 px
    // (rounded up to 12) give 60 + 4 + 12 = 76.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        const int arrow = static_cast<int>(std::ceil(SymbolIcon::boxSide(arrowSize())));
        return {metrics.horizontalAdvance(text()) + kGap + arrow, std::max(metrics.height(), arrow)};
    }

protected:
    // Paints everything itself instead of through the button's style, so it must use the same text
    // width and gap as sizeHint or the arrow would fall outside the hinted size.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor colour = CVInterfaceStyle::current().accent();
        // While the button is held down, the accent drops to 60% opacity; this is the only
        // feedback for a press.
        if (isDown())
            colour.setAlphaF(0.6);
        painter.setPen(colour);
        painter.setFont(font());
        const QFontMetrics metrics(font());
        const int textWidth = metrics.horizontalAdvance(text());
        painter.drawText(QRect(0, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        // The arrow's box starts kGap after the text and is centred vertically.
        const double side = SymbolIcon::boxSide(arrowSize());
        SymbolIcon::paint(painter,
                          QRectF(textWidth + kGap, (height() - side) / 2.0, side, side),
                          QStringLiteral("arrow.up.right"),
                          arrowSize(),
                          colour);
    }

private:
    // The arrow grows with the text it follows.
    static double arrowSize()
    {
        return CVFont::scaledSize(9);
    }

    static constexpr int kGap = 4;
};

} // namespace

namespace PaneButtons
{

// %1 takes the text colour. stateRules is appended after the base rules, so any rule it gives for
// the same state comes later in the sheet and takes precedence.
QString smallStyle(const QColor& text, const QString& stateRules)
{
    // The platform's light button would glare on the dark card.
    return QStringLiteral("QPushButton { background: rgba(255, 255, 255, 30); color: %1; border: none;"
                          " border-radius: 5px; padding: 3px 10px; }"
                          "QPushButton:pressed { background: rgba(255, 255, 255, 50); }")
               .arg(styleSheetColor(text))
           + stateRules;
}

QPushButton* smallStyled(const QString& title, const QColor& text, const QString& stateRules, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setStyleSheet(smallStyle(text, stateRules));
    button->setFont(SettingsLook::caption().toQFont());
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    return button;
}

QPushButton* small(const QString& title, QWidget* parent)
{
    return smallStyled(title, SettingsLook::primaryText(), disabledRule(), parent);
}

QPushButton* destructive(const QString& title, QWidget* parent)
{
    return smallStyled(title, CVColor::stop(), disabledRule(), parent);
}

QPushButton* link(const QString& text, QWidget* parent)
{
    return new LinkButton(text, parent);
}

} // namespace PaneButtons

} // namespace corvelle
