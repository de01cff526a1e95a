#pragma once

#include <QString>

namespace corvelle
{

/// What a list holds past what it shows, in words: "6 more sessions", "1 more option below".
/// `one` and `many` are the noun in the singular and the plural; `where`, when given, follows
/// after a space. Empty for a count below 1: nothing is left out.
QString moreText(int count, const QString& one, const QString& many, const QString& where = QString());

} // namespace corvelle
