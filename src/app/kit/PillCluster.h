#pragma once

#include "app/services/TerminalJumper.h"

#include <QWidget>

#include <optional>
#include <vector>

namespace corvelle
{

/// The pills in the header of a session card: the terminal icon (when the terminal is known),
/// the jump pill (when asked for) and the age of the last event (when known), in this order.
class PillCluster final : public QWidget
{
public:
    enum class Part
    {
        terminalIcon,
        jumpPill,
        age,
    };

    /// `source` is the agent's id, kept for the caller; `request` carries the terminal values
    /// and the host; `age` is the last event's time in seconds since 1970.
    PillCluster(const QString& source,
                const JumpRequest& request,
                bool showJump,
                std::optional<double> age,
                QWidget* parent = nullptr);

    const QString& source() const;

    /// Which parts a cluster shows, in order.
    static std::vector<Part> parts(const std::optional<std::string>& terminal, bool showJump, bool hasAge);

private:
    QString m_source;
};

} // namespace corvelle
