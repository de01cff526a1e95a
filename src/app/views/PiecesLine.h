#pragma once

#include "app/views/TextPiece.h"

#include <QWidget>

namespace corvelle
{

/// One line of plain text drawn in coloured pieces, cut at its tail with "…" when it is wider
/// than the widget. Never rich text.
class PiecesLine final : public QWidget
{
public:
    explicit PiecesLine(QWidget* parent = nullptr);

    void setPieces(TextPieces pieces);
    const TextPieces& pieces() const
    {
        return m_pieces;
    }
    /// The pieces as drawn at `width`: the cut text split back into the pieces' colours.
    TextPieces shownPieces(int width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TextPieces m_pieces;
};

} // namespace corvelle
