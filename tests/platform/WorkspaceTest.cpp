#include "platform/Workspace.h"

#include <gtest/gtest.h>

using namespace corvelle;

namespace
{

ProcessTable::Process process(std::int32_t pid, std::int32_t ppid, std::optional<std::string> tty, std::string path)
{
    return {pid, ppid, std::move(tty), std::move(path)};
}

} // namespace

TEST(Workspace, FindsTheWindowOfTheTerminalThatServesATty)
{
    // The desktop: a panel (owns a window) started two terminals; xterm 100 serves pts/1, on
    // which an agent runs and from which the user started an editor with a window of its own;
    // a terminal server 200 has two tabs on pts/2 and pts/3 in one window; a tmux server
    // (daemon, no window) holds pts/4; terminal 300 serves pts/5 but has two windows.
    const std::vector<ProcessTable::Process> table{
        process(10, 1, std::nullopt, "/usr/bin/panel"),
        process(100, 10, std::nullopt, "/usr/bin/xterm"),
        process(101, 100, "pts/1", "/bin/bash"),
        process(102, 101, "pts/1", "/usr/bin/node"),
        process(103, 101, "pts/1", "/usr/bin/gvim"),
        process(200, 10, std::nullopt, "/usr/libexec/gnome-terminal-server"),
        process(201, 200, "pts/2", "/bin/bash"),
        process(202, 200, "pts/3", "/bin/bash"),
        process(400, 1, std::nullopt, "/usr/bin/tmux"),
        process(401, 400, "pts/4", "/bin/bash"),
        process(300, 10, std::nullopt, "/usr/bin/term"),
        process(301, 300, "pts/5", "/bin/bash"),
    };
    const std::vector<Workspace::OwnedWindow> windows{
        {0x10, 10}, {0x100, 100}, {0x103, 103}, {0x200, 200}, {0x300, 300}, {0x301, 300}, {0x999, 0}};
    struct Case
    {
        const char* tty;
        std::optional<Workspace::Window> expected;
    };
    const Case cases[] = {
        {"pts/1", 0x100},
        {"/dev/pts/1", 0x100},
        // Several tabs behind one window: the window does not say which tab is in front.
        {"pts/2", std::nullopt},
        {"pts/3", std::nullopt},
        {"pts/4", std::nullopt},
        {"pts/5", std::nullopt},
        {"pts/9", std::nullopt},
        {"", std::nullopt},
        {"/dev/", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tty);
        EXPECT_EQ(Workspace::windowServing(c.tty, table, windows), c.expected);
    }
}

TEST(Workspace, AProcessTableWithALoopEnds)
{
    const std::vector<ProcessTable::Process> table{
        process(5, 6, "pts/1", "/bin/sh"), process(6, 7, std::nullopt, "a"), process(7, 6, std::nullopt, "b")};
    EXPECT_EQ(Workspace::windowServing("pts/1", table, {{0x1, 99}}), std::nullopt);
}

TEST(Workspace, WithoutX11NothingIsFound)
{
    // The tests run on the offscreen platform.
    X11Workspace workspace;
    EXPECT_EQ(workspace.activeWindow(), std::nullopt);
    EXPECT_EQ(workspace.terminalWindow("pts/0"), std::nullopt);
    EXPECT_FALSE(workspace.activate(0x123));
}
