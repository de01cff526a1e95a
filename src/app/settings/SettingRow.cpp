#include "app/settings/SettingRow.h"

#include "app/settings/PaneControls.h"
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
    const double y = height() - 0.5;
    painter.drawLine(QPointF(kDividerIndent, y), QPointF(width(), y));
}

} // namespace corvelle
