#pragma once

#include "app/views/ContextChipModel.h"

#include <QWidget>

#include <cstdint>

namespace corvelle
{

/// How full the agent's context window is, as "ctx <p>%" in a capsule; hidden below 70 %.
class ContextChip final : public QWidget
{
public:
    explicit ContextChip(std::int64_t tokens, QWidget* parent = nullptr);

    void setTokens(std::int64_t tokens);
    const ContextChipModel& model() const
    {
        return m_model;
    }
    /// The chip's text colour (its fill is this colour at 14 %).
    QColor colour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ContextChipModel m_model;
};

} // namespace corvelle
