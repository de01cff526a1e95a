#pragma once

#include "app/settings/Pane.h"

#include <QWidget>

class QVBoxLayout;

namespace corvelle
{

/// A pane as the settings window's content column shows it, for previews: under its header on
/// the style's surface, with the column's insets, as tall as its content at the column's width.
class PanePreviewColumn : public QWidget
{
public:
    /// `content` under the header of `pane`, taken over; without it the column holds the header
    /// alone until `setContent`.
    explicit PanePreviewColumn(Pane pane, QWidget* content = nullptr);

    QSize sizeHint() const override;

protected:
    /// Puts `content` under the header, for a column that builds its pane once its own members
    /// exist.
    void setContent(QWidget* content);

    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* m_stack = nullptr;
};

} // namespace corvelle
