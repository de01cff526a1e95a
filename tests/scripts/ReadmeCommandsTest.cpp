// The README's commands work as written from the repository's folder after ./scripts/run.sh:
// every path they use exists in the source tree or in the build the run command makes, no command
// calls a program that is not on PATH by its bare name, and the sandbox walk-through runs
// as written and ends with the decision it promises.
#include "scripts/ScriptTestSupport.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using corvelle::testing::runBash;

namespace
{

std::vector<std::string> readmeLines()
{
    std::ifstream file(fs::path(CORVELLE_SOURCE_DIR) / "README.md");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

struct Block
{
    std::string heading; // the nearest heading above it
    std::vector<std::string> commands;
};

// Markdown's indented code blocks: lines indented by four spaces or more after a blank line (a
// list item's block is indented further), until the text goes on unindented.
std::vector<Block> codeBlocks(const std::vector<std::string>& lines)
{
    std::vector<Block> blocks;
    std::string heading;
    bool inBlock = false;
    bool afterBlank = true;
    for (const std::string& line : lines) {
        const bool blank = line.find_first_not_of(' ') == std::string::npos;
        const bool indented = line.rfind("    ", 0) == 0 && !blank;
        if (line.rfind("#", 0) == 0)
            heading = line;
        if (indented && (inBlock || afterBlank) && line.find_first_not_of(' ') < 12) {
            if (!inBlock)
                blocks.push_back({heading, {}});
            inBlock = true;
            blocks.back().commands.push_back(line.substr(line.find_first_not_of(' ')));
        } else if (!blank) {
            inBlock = false;
        }
        afterBlank = blank;
    }
    return blocks;
}

// Where a path the README names lives: the source tree, or the build folder the run command makes
// (build-dev, made by the README's own commands, has the same layout).
std::optional<fs::path> located(const std::string& path)
{
    for (const char* build : {"build/", "build-dev/"})
        if (path.rfind(build, 0) == 0)
            return fs::path(CORVELLE_BINARY_DIR) / path.substr(std::string(build).size());
    std::string relative = path.rfind("./", 0) == 0 ? path.substr(2) : path;
    for (const char* folder : {"scripts/", "tools/", "bench/", "src/", "tests/", "docs/"})
        if (relative.rfind(folder, 0) == 0)
            return fs::path(CORVELLE_SOURCE_DIR) / relative;
    return std::nullopt;
}

} // namespace

TEST(ReadmeCommands, EveryPathExistsAndNoProgramIsCalledByABareName)
{
    const auto lines = readmeLines();
    const auto blocks = codeBlocks(lines);
    ASSERT_GE(blocks.size(), 8u) << "the README's command blocks were not found";

    // Paths in the blocks and in the text's code spans.
    const std::regex pathPattern(
        R"((?:^|[\s`"'=(])((?:\./)?(?:build|build-dev|scripts|tools|bench|src|tests|docs)/[A-Za-z0-9_./-]*[A-Za-z0-9_]))");
    std::vector<std::string> texts;
    for (const Block& block : blocks)
        for (const std::string& command : block.commands)
            texts.push_back(command);
    for (const std::string& line : lines)
        texts.push_back(line);
    int checked = 0;
    for (const std::string& text : texts) {
        for (auto it = std::sregex_iterator(text.begin(), text.end(), pathPattern); it != std::sregex_iterator();
             ++it) {
            const std::string path = (*it)[1];
            const auto where = located(path);
            if (!where)
                continue;
            SCOPED_TRACE(text);
            EXPECT_TRUE(fs::exists(*where)) << path << " is neither in the source tree nor in the build";
            ++checked;
        }
    }
    EXPECT_GT(checked, 20);

    // The programs that are only inside the bundle or the build: never called by a bare name.
    const std::regex bareCall(
        R"((?:^|[|;&]\s*|\$\(\s*)(?:[A-Z_]+=\S+\s+)*(corvelle|corvelle-hook|Corvelle|cv-preview|cv-termprobe)(?:\s|$))");
    for (const Block& block : blocks)
        for (const std::string& command : block.commands) {
            SCOPED_TRACE(block.heading + ": " + command);
            EXPECT_FALSE(std::regex_search(command, bareCall));
        }

    // Exactly the two set-up commands in the set-up section.
    std::vector<std::string> setUp;
    for (const Block& block : blocks)
        if (block.heading.find("Set-up") != std::string::npos)
            setUp.insert(setUp.end(), block.commands.begin(), block.commands.end());
    EXPECT_EQ(setUp, (std::vector<std::string>{"./scripts/run.sh", "./scripts/test.sh"}));
}

TEST(ReadmeCommands, SandboxWalkThroughRunsAsWritten)
{
    // Every block from "Running Corvelle in a sandbox" to the next section, in one shell, from a
    // folder laid out as a clone after the run command: build/ is the tested build.
    const auto lines = readmeLines();
    std::string script;
    for (const Block& block : codeBlocks(lines)) {
        if (block.heading.find("Running Corvelle in a sandbox") == std::string::npos
            && block.heading.find("Sending a hook event by hand") == std::string::npos)
            continue;
        for (const std::string& command : block.commands)
            script += command + "\n";
    }
    ASSERT_NE(script.find("build/Corvelle.app/Contents/MacOS/Corvelle"), std::string::npos) << script;
    ASSERT_NE(script.find("approve --session demo"), std::string::npos) << script;
    ASSERT_NE(script.find("exit"), std::string::npos) << script;

    corvelle::testing::ScopedTempDir clone("cv-readme", "/tmp");
    fs::create_directory_symlink(CORVELLE_BINARY_DIR, clone.path() / "build");
    const std::string prologue = "cd \"$1\"\nunset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM\n"
                                 "trap 'rm -rf \"$SANDBOX\"' EXIT\n";
    const auto outcome = runBash(prologue + script, {clone.path().string()}, 180);
    EXPECT_TRUE(outcome.succeeded()) << outcome.output;
    EXPECT_NE(outcome.output.find(R"("tool":"Bash")"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(
                  R"({"hookSpecificOutput":{"decision":{"behavior":"allow"},"hookEventName":"PermissionRequest"}})"),
              std::string::npos)
        << outcome.output;
}
