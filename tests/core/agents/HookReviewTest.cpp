// What the review of a connection says about the user's own settings: what the plan keeps reads
// as kept, only what it changes is marked, and working the review out stays bounded by the file.
#include "core/agents/AgentHookInstaller.h"
#include "core/agents/Agents.h"
#include "core/agents/HookChangePlan.h"
#include "core/base/FileIO.h"
#include "support/LinearTime.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace corvelle
{
namespace
{
namespace fs = std::filesystem;
using Kind = HookChangePlan::ReviewLine::Kind;

void writeBytes(const fs::path& path, const std::string& bytes, mode_t mode = 0644)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ::chmod(path.c_str(), mode);
}

std::string trimmed(const std::string& line)
{
    const auto first = line.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : line.substr(first);
}

// The lines of one file's part of a review: those after its path, up to the next blank line.
std::vector<HookChangePlan::ReviewLine> linesOf(const HookChangePlan& plan, const fs::path& file)
{
    const auto lines = plan.reviewLines();
    auto at = std::find_if(lines.begin(), lines.end(), [&](const HookChangePlan::ReviewLine& line) {
        return line.kind == Kind::path && line.text == file.string();
    });
    std::vector<HookChangePlan::ReviewLine> part;
    if (at == lines.end())
        return part;
    for (++at; at != lines.end() && !(at->kind == Kind::plain && at->text.empty()); ++at)
        part.push_back(*at);
    return part;
}

TEST(HookReview, WhatTheUserKeepsReadsAsKept)
{
    // Each agent's file holds a model and a hook of the user's own, with comments where the
    // agent reads them; connecting keeps all of it, and the review must say so.
    struct File
    {
        const char* path;
        std::string content;
        // Lines of the user's, as the review shows them without their indent.
        std::vector<std::string> own;
    };
    struct Case
    {
        const char* agent;
        std::vector<File> files;
        // The whole file is rewritten in the writer's layout, and the review says it compares so.
        bool relaid;
    };
    const std::string userEntry = "      {\n        \"matcher\": \"Bash\",\n        \"hooks\": [\n"
                                  "          { \"type\": \"command\", \"command\": \"~/bin/audit.sh\" }\n"
                                  "        ]\n      }\n";
    const std::vector<Case> cases{
        {"claude",
         {{".claude/settings.json",
           "{\n  \"model\": \"opus\",\n  \"hooks\": {\n    \"PreToolUse\": [\n" + userEntry + "    ]\n  }\n}\n",
           {"\"model\" : \"opus\"", "\"command\" : \"~/bin/audit.sh\",", "\"matcher\" : \"Bash\""}}},
         true},
        {"gemini",
         {{".gemini/settings.json",
           "{\n  // the model I pay for\n  \"model\": \"opus\",\n  \"hooks\": {\n    /* my audit */\n"
           "    \"BeforeTool\": [\n"
               + userEntry + "    ]\n  }\n}\n",
           {"// the model I pay for",
            "\"model\": \"opus\",",
            "/* my audit */",
            "{ \"type\": \"command\", \"command\": \"~/bin/audit.sh\" }"}}},
         false},
        {"kimi",
         {{".kimi/config.toml",
           "# the model I pay for\ndefault_model = \"k2\"\n\n[[hooks]]\nevent = \"Stop\"\n"
           "command = \"~/bin/audit.sh\"\n",
           {"# the model I pay for", "default_model = \"k2\"", "command = \"~/bin/audit.sh\""}}},
         false},
        {"codex",
         {{".codex/config.toml", "# mine\nmodel = \"o3\"\n", {"# mine", "model = \"o3\""}},
          {".codex/hooks.json",
           "{\n  \"hooks\": {\n    \"PreToolUse\": [\n" + userEntry + "    ]\n  }\n}\n",
           {"\"command\" : \"~/bin/audit.sh\",", "\"matcher\" : \"Bash\""}}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.agent);
        corvelle::testing::ScopedTempHome home("cv-review");
        const fs::path hookSource = home.path() / "bundle" / "corvelle-hook";
        writeBytes(hookSource, "#!/bin/sh\nexit 0\n", 0755);
        for (const File& file : c.files)
            writeBytes(home.path() / file.path, file.content, 0600);
        const AgentHookInstaller installer(*Agents::byID(c.agent));
        const auto plan = installer.connectionPlan(true, hookSource);
        ASSERT_TRUE(plan) << plan.error().message;
        const std::string review = plan.value().reviewText();
        EXPECT_EQ(review.find("rewritten with sorted keys") != std::string::npos, c.relaid) << review;

        for (const File& file : c.files) {
            SCOPED_TRACE(file.path);
            const auto lines = linesOf(plan.value(), home.path() / file.path);
            ASSERT_FALSE(lines.empty()) << review;
            std::vector<std::string> removed;
            std::vector<std::string> added;
            std::vector<std::string> kept;
            for (const auto& line : lines) {
                if (line.kind == Kind::removed)
                    removed.push_back(trimmed(line.text));
                else if (line.kind == Kind::added)
                    added.push_back(trimmed(line.text));
                else if (line.kind == Kind::kept)
                    kept.push_back(trimmed(line.text));
            }
            for (const std::string& own : file.own)
                EXPECT_NE(std::find(kept.begin(), kept.end(), own), kept.end()) << own << "\n" << review;
            // Nothing of the user's goes: a removed line only comes back with a comma after it,
            // where an entry now follows the one that ended the list.
            for (const std::string& line : removed)
                EXPECT_NE(std::find(added.begin(), added.end(), line + ","), added.end()) << line << "\n" << review;
            EXPECT_LE(removed.size(), 2u) << review;
        }

        // And the review told the truth: after Apply the user's lines are all still there.
        ASSERT_TRUE(plan.value().apply());
        for (const File& file : c.files) {
            const std::string after = readFile(home.path() / file.path).value_or("");
            for (const std::string& own : file.own)
                EXPECT_NE(after.find(own), std::string::npos) << own << "\n" << after;
        }
    }
}

TEST(HookReview, WorkingOutTheDifferenceGrowsLinearlyWithTheFile)
{
    // A settings file of n lines and of 8n lines: a hook added in the middle, every line
    // changed, and lines that repeat (which cost the line search most).
    struct Case
    {
        const char* name;
        std::vector<std::string> (*oldLines)(std::size_t n);
        std::vector<std::string> (*newLines)(std::size_t n);
    };
    const Case cases[] = {
        {"a hook added in the middle",
         [](std::size_t n) {
             std::vector<std::string> lines;
             for (std::size_t i = 0; i < n; ++i)
                 lines.push_back("  \"key" + std::to_string(i) + "\" : " + std::to_string(i) + ",");
             return lines;
         },
         [](std::size_t n) {
             std::vector<std::string> lines;
             for (std::size_t i = 0; i < n; ++i) {
                 if (i == n / 2)
                     for (int j = 0; j < 12; ++j)
                         lines.push_back("    \"hook\" : " + std::to_string(j) + ",");
                 lines.push_back("  \"key" + std::to_string(i) + "\" : " + std::to_string(i) + ",");
             }
             return lines;
         }},
        {"every line changed",
         [](std::size_t n) {
             std::vector<std::string> lines;
             for (std::size_t i = 0; i < n; ++i)
                 lines.push_back("old " + std::to_string(i));
             return lines;
         },
         [](std::size_t n) {
             std::vector<std::string> lines;
             for (std::size_t i = 0; i < n; ++i)
                 lines.push_back("new " + std::to_string(i));
             return lines;
         }},
        {"repeated lines",
         [](std::size_t n) { return std::vector<std::string>(n, "  }"); },
         [](std::size_t n) {
             std::vector<std::string> lines;
             for (std::size_t i = 0; i < n; ++i)
                 lines.push_back(i % 2 == 0 ? "  }" : "  {");
             return lines;
         }},
    };
    constexpr std::size_t kSmall = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto smallOld = c.oldLines(kSmall);
        const auto smallNew = c.newLines(kSmall);
        const auto largeOld = c.oldLines(8 * kSmall);
        const auto largeNew = c.newLines(8 * kSmall);
        // However far apart, the edits still turn the old lines into the new ones.
        for (const auto* pair : {&smallOld, &largeOld}) {
            const auto& oldLines = *pair;
            const auto& newLines = pair == &smallOld ? smallNew : largeNew;
            std::vector<std::string> rebuilt = oldLines;
            for (const auto& edit : HookChangePlan::lineDifference(oldLines, newLines)) {
                if (edit.insertion)
                    rebuilt.insert(rebuilt.begin() + static_cast<long>(edit.offset), edit.line);
                else
                    rebuilt.erase(rebuilt.begin() + static_cast<long>(edit.offset));
            }
            EXPECT_EQ(rebuilt, newLines);
        }
        std::size_t shown = 0;
        const auto times = corvelle::testing::growthTimes(
            [&] { shown += HookChangePlan::shownDifference(smallOld, smallNew).size(); },
            [&] { shown += HookChangePlan::shownDifference(largeOld, largeNew).size(); });
        EXPECT_GT(shown, 0u);
        EXPECT_LT(times.large, times.small * corvelle::testing::kLinearGrowthLimit)
            << times.small << " ms for " << kSmall << " lines, " << times.large << " ms for " << 8 * kSmall;
    }
}

} // namespace
} // namespace corvelle
