#pragma once

#include "app/views/StatusLineModel.h"

#include <QWidget>

namespace corvelle
{

/// Under the single session card: the phase and its status text, diff counts, subagents and
/// tokens, the to-do list and the latest terminal output.
class SessionStatusLine final : public QWidget
{
public:
    SessionStatusLine(const SessionActivity& session, bool full, SessionPhase phase, QWidget* parent = nullptr);

    const StatusLineModel& model() const
    {
        return m_model;
    }

private:
    StatusLineModel m_model;
};

} // namespace corvelle
