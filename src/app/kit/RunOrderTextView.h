#pragma once

#include <QTextEdit>

namespace corvelle
{

/// A read-only block of text the user may select and copy, laid out in run order: every
/// paragraph reads left to right, its right-to-left runs isolated where the text is set
/// (`inRunOrder`), so they never move what stands around them. No frame, no caret, no
/// background of its own; a copy or a drag hands on the text without the isolates.
class RunOrderTextView : public QTextEdit
{
public:
    explicit RunOrderTextView(QWidget* parent = nullptr);

protected:
    QMimeData* createMimeDataFromSelection() const override;
};

} // namespace corvelle
