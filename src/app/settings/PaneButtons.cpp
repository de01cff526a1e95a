#include "app/settings/PaneButtons.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/SymbolIcon.h"
#include "app/settings/SettingsLook.h"

#include <QPainter>
#include <QPushButton>

namespace corvelle
{

namespace
{

QString smallStyle(const QColor& text)
{
    return QStringLiteral(
               "QPushButton { background: rgba(255, 255, 255, 30); color: %1; border: none;"
               " border-radius: 5px; padding: 3px 10px; }"
               "QPushButton:pressed { background: rgba(255, 255, 255, 50); }"
               "QPushButton:disabled { background: rgba(255, 255, 255, 14); color: rgba(255, 255, 255, 90); }")
        .arg(styleSheetColor(text));
}

QPushButton* styled(const QString& title, const QColor& text, QWidget* parent)
{
    auto* button = new QPushButton(title, parent);
    button->setStyleSheet(smallStyle(text));
    button->setFont(SettingsLook::caption().toQFont());
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoDefault(false);
    return button;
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
        setAutoDefault(false);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + kGap + kArrow, metrics.height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor colour = CVInterfaceStyle::current().accent();
        if (isDown())
            colour.setAlphaF(0.6);
        painter.setPen(colour);
        painter.setFont(font());
        const QFontMetrics metrics(font());
        const int textWidth = metrics.horizontalAdvance(text());
        painter.drawText(QRect(0, 0, textWidth, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        SymbolIcon::paint(painter,
                          QRectF(textWidth + kGap, (height() - kArrow) / 2.0, kArrow, kArrow),
                          QStringLiteral("arrow.up.right"),
                          kArrow,
                          colour);
    }

private:
    static constexpr int kGap = 4;
    static constexpr int kArrow = 9;
};

} // namespace

namespace PaneButtons
{

QPushButton* small(const QString& title, QWidget* parent)
{
    return styled(title, SettingsLook::primaryText(), parent);
}

QPushButton* destructive(const QString& title, QWidget* parent)
{
    return styled(title, CVColor::stop(), parent);
}

QPushButton* link(const QString& text, QWidget* parent)
{
    return new LinkButton(text, parent);
}

} // namespace PaneButtons

} // namespace corvelle
