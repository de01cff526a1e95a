#pragma once

#include "app/settings/Pane.h"

#include <QWidget>

class QLabel;

namespace corvelle
{

/// The top of a pane: its tile, its title and its subtitle.
class PaneHeader final : public QWidget
{
    Q_OBJECT
public:
    explicit PaneHeader(Pane pane, QWidget* parent = nullptr);

    QLabel* title() const
    {
        return m_title;
    }

private:
    QLabel* m_title = nullptr;
};

} // namespace corvelle
