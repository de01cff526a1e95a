#include "hook/HookProgram.h"

// Agents run this on every hook event; it must never fail the agent.
int main(int argc, char** argv)
{
    return corvelle::HookProgram::run(argc, argv);
}
