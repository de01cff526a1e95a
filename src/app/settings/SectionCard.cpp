/*
 * Builds a settings section as a column: an optional upper-cased title, a card surface that paints
 * a rounded fill with an inner border and holds the rows, and a footnote label. Rows given to
 * addRow are reparented into the card surface and marked for the scroll cue, and clearRows deletes
 * them with their layout items. The footnote label always exists, and setFootnote shows it only
 * when a value is present.
 */
#include "app/settings/SectionCard.h"

#include "app/kit/PlainText.h"
#include "app/kit/ScrollCue.h"
#include "app/settings/PaneControls.h"
#include "app/settings/SettingsLook.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvelle
{

namespace
{

constexpr double kBorderRadius = 10;
// A half-pixel border on corners of 10, two tighter than the card's fill.
constexpr double kBorderWidth = 0.5;

class CardSurface final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect());
        QPainterPath card;
        card.addRoundedRect(bounds, SectionCard::kCornerRadius, SectionCard::kCornerRadius);
        painter.fillPath(card, SettingsLook::cardFill());
        // The border runs inside the card's edge, on its own slightly tighter corners.
        const double inset = kBorderWidth / 2;
        painter.setPen(QPen(SettingsLook::cardBorder(), kBorderWidth));
        painter.setBrush(Qt::NoBrush);
        // The stroke is centred on its path, so the 0.25 inset keeps the outer half of the stroke
        // on the fill rather than outside it.
        painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), kBorderRadius, kBorderRadius);
    }
};

} // namespace

SectionCard::SectionCard(std::optional<QString> title, std::optional<QString> footnote, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // With no title, no label is created and the card starts at the column's top.
    if (title) {
        QFont font = SettingsLook::cardTitle().toQFont();
        font.setLetterSpacing(QFont::AbsoluteSpacing, SettingsLook::kCardTitleTracking);
        auto* titleLabel = plainLabel(title->toUpper(), font, SettingsLook::secondaryText(), this);
        titleLabel->setObjectName(QStringLiteral("sectionTitle"));
        ScrollCue::markWhole(titleLabel);
        column->addWidget(titleLabel);
    }

    m_card = new CardSurface(this);
    m_rows = new QVBoxLayout(m_card);
    m_rows->setContentsMargins(0, 0, 0, 0);
    // No margins or spacing: each row supplies its own padding and divider.
    m_rows->setSpacing(0);
    column->addWidget(m_card);

    // Hidden without a footnote.
    m_footnote = PaneControls::label(QString(), SettingsLook::caption(), SettingsLook::secondaryText(), true, this);
    m_footnote->setObjectName(QStringLiteral("sectionFootnote"));
    ScrollCue::markWhole(m_footnote);
    column->addWidget(m_footnote);
    // Sets the text and visibility from the start, so a missing footnote leaves the label hidden.
    setFootnote(std::move(footnote));
}

void SectionCard::addRow(QWidget* row)
{
    // Reparented to the surface so the row paints over the fill and is deleted with the card.
    row->setParent(m_card);
    // The page's cue hides a row whole under its words rather than cut it through a line.
    ScrollCue::markWhole(row);
    m_rows->addWidget(row);
}

void SectionCard::clearRows()
{
    // takeAt returns null once the layout is empty, ending the loop; both the row widget and its
    // layout item are freed.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

void SectionCard::setFootnote(std::optional<QString> footnote)
{
    m_footnote->setText(footnote.value_or(QString()));
    // An empty string still shows the label; only an absent footnote hides it.
    m_footnote->setVisible(footnote.has_value());
}

} // namespace corvelle
