/*
 * Puts a count of left-out items into words: 3 with "row", "rows" and "above" gives "3 more rows
 * above"; below 1, empty.
 */
#include "app/kit/MoreText.h"

namespace corvelle
{

QString moreText(int count, const QString& one, const QString& many, const QString& where)
{
    if (count < 1)
        return QString();
    QString text = QStringLiteral("%1 more %2").arg(count).arg(count == 1 ? one : many);
    if (!where.isEmpty())
        text += QLatin1Char(' ') + where;
    return text;
}

} // namespace corvelle
