/*
 * Builds a whole-number field from a frameless, centred line edit with a unit label after it. Each
 * edit that parses in the current locale updates the held number, and Return or focus loss passes
 * committed() of it to the caller's callback. An event filter on the line edit commits on focus
 * loss and repaints the fill on each focus change.
 */
#include "app/settings/SecondsField.h"

#include "app/kit/CVColor.h"
#include "app/kit/PlainText.h"
#include "app/settings/SettingsLook.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

namespace corvelle
{

SecondsField::SecondsField(int value, int width, QString unit, std::function<void(int)> write, QWidget* parent)
    : QWidget(parent)
    , m_value(value)
    , m_write(std::move(write))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    // The first text uses the locale's own format, so parse reads it back under the same grouping
    // rules.
    m_field = new QLineEdit(QLocale().toString(value), this);
    m_field->setAlignment(Qt::AlignCenter);
    m_field->setFont(SettingsLook::rowLabel().toQFont());
    m_field->setFixedWidth(SettingsLook::controlWidth(width));
    m_field->setFrame(false);
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Text that does not parse, such as "" or "12a", leaves m_value at the last good number,
        // and a commit writes that.
        if (const auto number = parse(text))
            m_value = *number;
    });
    // Return only: losing the keyboard is seen by the event filter, so a commit is never missed
    // when the text did not change since the last one.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { commit(); });
    row->addWidget(m_field);

    m_unit = plainLabel(unit, SettingsLook::caption().toQFont(), SettingsLook::secondaryText(), this);
    row->addWidget(m_unit);
    // Paints the unfocused fill before any focus event arrives.
    updateFill();
}

std::optional<int> SecondsField::parse(const QString& text)
{
    bool ok = false;
    // Trimmed so spaces around the digits still parse; a number too large for int also fails and
    // gives none.
    const int number = QLocale().toInt(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return number;
}

void SecondsField::setValue(int value)
{
    m_value = value;
    // setText does not emit textEdited, so the held number is set directly above.
    m_field->setText(QLocale().toString(value));
}

bool SecondsField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_field) {
        // Every focus loss commits, changed or not: typed "-5" writes committed(-5), which is 0.
        if (event->type() == QEvent::FocusOut)
            commit();
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            updateFill();
    }
    return QWidget::eventFilter(watched, event);
}

void SecondsField::commit()
{
    // Without a callback the field only shows and holds its number.
    if (m_write)
        m_write(committed(m_value));
}

void SecondsField::updateFill()
{
    // The style sheet is rebuilt on each focus change because the fill depends on focus.
    const QColor fill = SettingsLook::fieldFill(m_field->hasFocus());
    const QColor text = SettingsLook::primaryText();
    m_field->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 6px; padding: 4px 0px; }")
            .arg(styleSheetColor(fill), styleSheetColor(text)));
}

} // namespace corvelle
