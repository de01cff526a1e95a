#include "app/settings/SettingRow.h"

#include "app/settings/PaneControls.h"
#include "app/settings/SectionCard.h"
#include "app/settings/SettingsLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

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

void SettingRow::setCaption(std::optional<QString> caption)
{
    m_caption->setText(caption.value_or(QString()));
    m_caption->setVisible(caption.has_value());
}

void SettingRow::paintEvent(QPaintEvent*)
{
    if (!m_divider)
        return;
    QPainter painter(this);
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
