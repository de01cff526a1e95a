#pragma once

#include "app/views/StatusLineModel.h"

#include <QWidget>

namespace corvelle
{

class TerminalBlock;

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
    const TerminalBlock* block() const
    {
        return m_block;
    }

private:
    StatusLineModel m_model;
    TerminalBlock* m_block = nullptr;
};

} // namespace corvelle
