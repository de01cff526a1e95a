#include "app/kit/RunOrderTextView.h"

#include "app/kit/ShownText.h"

#include <QMimeData>
#include <QPalette>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextOption>

namespace corvelle
{

RunOrderTextView::RunOrderTextView(QWidget* parent)
    : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Keyboard selection keeps an insertion point, which Qt draws as a blinking caret once the
    // window has the keyboard: in a block nobody can type into it reads as an input field.
    setCursorWidth(0);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    document()->setDefaultTextOption(option);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Window, Qt::transparent);
    setPalette(colours);
}

QMimeData* RunOrderTextView::createMimeDataFromSelection() const
{
    auto* data = new QMimeData;
    data->setText(withoutIsolates(textCursor().selection().toPlainText()));
    return data;
}

} // namespace corvelle
