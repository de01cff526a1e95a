/*
 * Joins the pieces' text in order, dropping colours; an empty list gives an empty string.
 */
#include "app/views/TextPiece.h"

namespace corvelle
{

QString joined(const TextPieces& pieces)
{
    QString text;
    for (const TextPiece& piece : pieces)
        text += piece.text;
    return text;
}

} // namespace corvelle
