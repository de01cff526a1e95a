#pragma once

#include "app/kit/AgentSpriteView.h"

#include <QWidget>

namespace corvelle
{

/// An agent's logo as a widget: the sprite view at `size` × `size`, named for assistive
/// technology by the agent's name.
class AgentIcon final : public QWidget
{
public:
    AgentIcon(const QString& source, double size, QWidget* parent = nullptr);

    const AgentSpriteView& sprite() const
    {
        return m_sprite;
    }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AgentSpriteView m_sprite;
};

} // namespace corvelle
