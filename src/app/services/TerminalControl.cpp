#include "app/services/TerminalControl.h"

namespace corvelle
{
namespace
{

// Typing into terminals is not wired on this platform yet: every attempt reports that nothing
// was delivered, which callers already handle as a failure.
class UnavailableTerminalControl final : public TerminalControl
{
public:
    void send(const std::string&, const SessionActivity&, bool, bool, Completion done) override
    {
        if (done)
            done(false);
    }
    bool canReply(const SessionActivity&) const override
    {
        return false;
    }
    void press(const std::string&, int, bool, const SessionActivity&, const std::string&, Completion done) override
    {
        if (done)
            done(false);
    }
};

TerminalControl* g_override = nullptr;

} // namespace

TerminalControl& TerminalControl::shared()
{
    static UnavailableTerminalControl fallback;
    return g_override ? *g_override : fallback;
}

void TerminalControl::setShared(TerminalControl* control)
{
    g_override = control;
}

} // namespace corvelle
