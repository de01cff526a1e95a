/*
 * Gathers small helpers used to build views: text conversion and trimming, colours, plain-text
 * labels and tooltips, a hairline, transparent scroll areas and row placement. The list helpers go
 * together. `listScrollArea` creates the scroll area and hands back its inner layout, and
 * `showRows` later fills that layout, shows the area or the empty widget, and gives the area its
 * heights.
 */
#include "app/kit/PlainText.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/LayoutIntent.h"
#include "app/kit/OutsideText.h"
#include "app/kit/ScrollCue.h"
#include "app/kit/ShownText.h"

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvelle
{

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

QString trimmedSpacesAndTabs(const QString& text)
{
    // Only spaces and tabs count as blank: " \tab\n " gives "ab\n", because the line break stops
    // the trim from the right.
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    // The `end > begin` test makes a string of only blanks come out empty instead of overlapping.
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QColor textAt(double opacity)
{
    return CVColor::withAlpha(CVInterfaceStyle::current().text(), opacity);
}

QColor whiteAt(double opacity)
{
    // Alpha is rounded: opacity 0.5 gives lround(127.5) = 128.
    return QColor(255, 255, 255, static_cast<int>(std::lround(opacity * 255)));
}

QLabel* plainLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(parent);
    setOutsideText(label, text);
    label->setFont(font);
    // An invalid colour leaves the palette the label inherits.
    if (colour.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    return label;
}

QString plainToolTip(const QString& text)
{
    if (text.isEmpty())
        return text;
    // Escaped inside a left-to-right paragraph that keeps spaces and line breaks and still wraps.
    return QStringLiteral("<p dir=\"ltr\" style=\"white-space:pre-wrap\">")
           + inRunOrder(shownLine(text)).toHtmlEscaped() + QStringLiteral("</p>");
}

void showLabelsAsPlainText(QWidget* widget)
{
    // findChildren searches recursively by default, so labels nested inside the box are changed
    // too.
    for (QLabel* label : widget->findChildren<QLabel*>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
}

QWidget* hairline(const QColor& colour, QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // A hairline divides what is above from what is below across the whole width.
    LayoutIntent::mark(line, LayoutIntent::kFullWidth);
    // The Window colour set below is painted only when autoFillBackground is on.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
    return line;
}

void makeTransparent(QScrollArea* scroll)
{
    QPalette palette = scroll->palette();
    palette.setColor(QPalette::Window, Qt::transparent);
    palette.setColor(QPalette::Base, Qt::transparent);
    scroll->setPalette(palette);
    // The viewport keeps its own palette, so it is set separately from the area. Auto-fill is
    // switched off on the viewport and the contents so neither paints over the page.
    scroll->viewport()->setPalette(palette);
    scroll->viewport()->setAutoFillBackground(false);
    // The contents may not exist yet. listScrollArea calls this after setWidget, so its body is
    // covered.
    if (QWidget* contents = scroll->widget())
        contents->setAutoFillBackground(false);
}

ListScrollArea* listScrollArea(QWidget* parent, QVBoxLayout*& list)
{
    auto* scroll = new ListScrollArea(parent);
    auto* body = new QWidget;
    list = new QVBoxLayout(body);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    scroll->setWidget(body);
    // Runs after setWidget, so the body exists and has its auto-fill switched off.
    makeTransparent(scroll);
    return scroll;
}

void showRows(
    ListScrollArea* scroll, QVBoxLayout* list, QWidget* empty, const std::vector<QWidget*>& rows, int maxHeight)
{
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Removing and then inserting at i moves each row to position i, in order. Any widget in
        // the layout that is not in `rows` ends up after them.
        list->removeWidget(rows[i]);
        list->insertWidget(static_cast<int>(i), rows[i]);
        rows[i]->show();
        ScrollCue::markItem(rows[i]);
    }
    empty->setVisible(rows.empty());
    scroll->setVisible(!rows.empty());
    scroll->setHeights(0, maxHeight);
}

} // namespace corvelle
