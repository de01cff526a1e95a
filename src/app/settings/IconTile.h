#pragma once

#include "app/settings/Pane.h"

#include <QWidget>

namespace corvelle
{

/// A pane's symbol, white, on a rounded square shaded from the pane's tint.
class IconTile final : public QWidget
{
    Q_OBJECT
public:
    IconTile(Pane pane, double size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Pane m_pane;
    double m_size;
};

} // namespace corvelle
