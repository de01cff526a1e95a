#pragma once

#include <QColor>
#include <QString>

#include <vector>

namespace corvelle
{

/// One run of plain text in one colour; a line of agent text drawn in several colours is a list
/// of them, so no piece ever passes through rich text.
struct TextPiece
{
    QString text;
    QColor colour;

    bool operator==(const TextPiece&) const = default;
};

using TextPieces = std::vector<TextPiece>;

/// The pieces joined, colours dropped.
QString joined(const TextPieces& pieces);

} // namespace corvelle
