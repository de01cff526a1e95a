#include "app/settings/SettingRow.h"

#include "app/kit/CVColor.h"
#include "app/kit/SymbolIcon.h"
#include "app/settings/CVToggle.h"
#include "app/settings/PaneControls.h"
#include "app/settings/SectionCard.h"
#include "app/settings/SettingsLook.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace corvelle
{

namespace
{

constexpr int kHorizontalInset = 12;
constexpr int kVerticalInset = 9;
constexpr int kDividerIndent = 12;

} // namespace

SettingRow::SettingRow(QString label, std::optional<QString> caption, bool divider, QWidget* control, QWidget* parent)
    : QWidget(parent)
    , m_control(control)
    , m_divider(divider)
{
    auto* row = new QHBoxLayout(this);
    // The divider sits in the bottom pixel, inside the row's own padding.
    row->setContentsMargins(kHorizontalInset, kVerticalInset, kHorizontalInset, kVerticalInset);
    row->setSpacing(12);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_label = PaneControls::label(label, SettingsLook::rowLabel(), SettingsLook::primaryText(), true, this);
    texts->addWidget(m_label);
    m_caption = PaneControls::label(QString(), SettingsLook::caption(), SettingsLook::secondaryText(), true, this);
    texts->addWidget(m_caption);
    setCaption(std::move(caption));
    row->addLayout(texts, 1);

    if (m_control) {
        m_control->setParent(this);
        // The control lines up with the label's first line rather than the row's middle.
        row->addWidget(m_control, 0, Qt::AlignTop | Qt::AlignRight);
    }
}

void SettingRow::setCaption(std::optional<QString> caption, Tone tone)
{
    m_caption->setText(caption.value_or(QString()));
    m_caption->setVisible(caption.has_value());
    const Tone was = m_tone;
    m_tone = caption ? tone : Tone::plain;
    if (m_tone == was)
        return;
    const bool warning = m_tone == Tone::warning;
    applyColours();
    // The sign sits in the room the indent leaves before the caption's first line.
    m_caption->setIndent(warning ? int(std::ceil(warningSide())) + 4 : -1);
    m_caption->setAccessibleDescription(warning ? QStringLiteral("Warning") : QString());
    update();
}

void SettingRow::setDimmed(bool dimmed)
{
    if (m_dimmed == dimmed)
        return;
    m_dimmed = dimmed;
    applyColours();
    update();
}

bool SettingRow::looksDimmed() const
{
    return m_dimmed || !isEnabled();
}

void SettingRow::applyColours()
{
    // A row that takes no input (its parent switch is off), or whose setting has no effect now,
    // reads as dimmed, never as live.
    const bool faded = looksDimmed();
    const double opacity = faded ? CVToggle::kDisabledOpacity : 1.0;
    const auto colour = [](QLabel* label, const QColor& shown) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, shown);
        label->setPalette(palette);
    };
    colour(m_label, CVColor::scaledAlpha(SettingsLook::primaryText(), opacity));
    colour(m_caption,
           CVColor::scaledAlpha(m_tone == Tone::warning ? CVColor::amber() : SettingsLook::secondaryText(), opacity));
    // The control fades as much: the style draws a disabled slider or menu almost as a live one.
    if (!m_control)
        return;
    static const QString kFade = QStringLiteral("disabledRowFade");
    QGraphicsEffect* effect = m_control->graphicsEffect();
    if (!faded) {
        if (effect && effect->objectName() == kFade)
            m_control->setGraphicsEffect(nullptr);
    } else if (!effect) {
        auto* fade = new QGraphicsOpacityEffect(m_control);
        fade->setObjectName(kFade);
        fade->setOpacity(opacity);
        m_control->setGraphicsEffect(fade);
    }
}

void SettingRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        applyColours();
}

double SettingRow::warningSide() const
{
    return SymbolIcon::boxSide(SettingsLook::caption().size);
}

void SettingRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_tone == Tone::warning && m_caption->isVisible()) {
        const double side = warningSide();
        const double lineTop = m_caption->geometry().top() + m_caption->contentsMargins().top();
        const double lineHeight = QFontMetricsF(m_caption->font()).height();
        const QRectF box(m_caption->geometry().left(), lineTop + (lineHeight - side) / 2, side, side);
        SymbolIcon::paint(painter,
                          box,
                          QStringLiteral("exclamationmark.triangle.fill"),
                          SettingsLook::caption().size,
                          CVColor::amber());
    }
    if (!m_divider)
        return;
    painter.setPen(QPen(SettingsLook::divider(), 1));
    // A row that ends its card keeps the divider inside the card: one pixel up, clear of the
    // card's border, and short of its rounded corner.
    const bool last = endsCard();
    const double y = height() - (last ? 1.5 : 0.5);
    const double end = width() - (last ? SectionCard::kCornerRadius : 0);
    painter.drawLine(QPointF(kDividerIndent, y), QPointF(end, y));
}

bool SettingRow::endsCard() const
{
    for (QWidget* above = parentWidget(); above; above = above->parentWidget()) {
        if (const auto* card = qobject_cast<SectionCard*>(above))
            return card->card()->isAncestorOf(this)
                   && mapTo(card->card(), QPoint(0, height())).y() >= card->card()->height();
    }
    return false;
}

} // namespace corvelle
