#pragma once

#include <QString>
#include <QTextDocument>

namespace corvelle::testing
{

/// What a reader sees of a tooltip: Qt reads one that might be rich text as HTML, so this is its
/// text as a document shows it, line breaks and spaces as typed.
inline QString shownToolTip(const QString& toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return toolTip;
    QTextDocument document;
    document.setHtml(toolTip);
    QString shown = document.toPlainText();
    shown.replace(QChar::LineSeparator, QLatin1Char('\n'));
    shown.replace(QChar::Nbsp, QLatin1Char(' '));
    return shown;
}

/// True when a tooltip would show a link or an image rather than the characters typed.
inline bool toolTipHasMarkup(const QString& toolTip)
{
    if (!Qt::mightBeRichText(toolTip))
        return false;
    QTextDocument document;
    document.setHtml(toolTip);
    const QString html = document.toHtml();
    return html.contains(QStringLiteral("<a ")) || html.contains(QStringLiteral("<img"));
}

} // namespace corvelle::testing
