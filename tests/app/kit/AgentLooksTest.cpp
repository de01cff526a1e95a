// Every agent of the agent table has what the system needs to read, judge, name and draw it, and
// every look row is one the views can draw.
#include "app/kit/AgentLooks.h"

#include "app/kit/AgentName.h"
#include "app/kit/BrandPaths.h"
#include "app/kit/CVColor.h"
#include "core/agents/Agents.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

using namespace corvelle;

namespace
{

using Format = AgentSpec::EventFormat;
using Mechanism = AgentSpec::Mechanism;

// The event formats a mechanism's installed hooks can deliver: hooks written into a Codex or
// Cursor configuration call the hook the way that agent does.
bool formatFits(Mechanism mechanism, Format format)
{
    switch (mechanism) {
    case Mechanism::codexHooks:
        return format == Format::codex;
    case Mechanism::cursorHooks:
        return format == Format::cursor;
    case Mechanism::jsonHooks:
        return format == Format::claudeStyle || format == Format::gemini;
    case Mechanism::kimiTOML:
    case Mechanism::opencodePlugin:
        return format == Format::claudeStyle;
    }
    return false;
}

} // namespace

TEST(AgentTable, EveryAgentHasAFamilyALookAndItsCommands)
{
    // Ids end up in file names (pictures, hook commands) and in the hook's "--source".
    const std::regex safeID("[a-z0-9][a-z0-9_-]{0,31}");
    std::set<std::string> ids;
    for (const auto& agent : Agents::all()) {
        SCOPED_TRACE(agent.id);
        EXPECT_TRUE(std::regex_match(agent.id, safeID));
        EXPECT_TRUE(ids.insert(agent.id).second) << "listed twice";
        EXPECT_FALSE(agent.name.empty());
        EXPECT_FALSE(agent.configDir.empty());
        EXPECT_FALSE(agent.configFile.empty());

        // A family: what gets installed, and how the hook reads what it then receives.
        EXPECT_TRUE(formatFits(agent.mechanism, agent.eventFormat));
        const bool takesEvents = agent.mechanism == Mechanism::jsonHooks || agent.mechanism == Mechanism::codexHooks
                                 || agent.mechanism == Mechanism::kimiTOML;
        EXPECT_EQ(!agent.events.empty(), takesEvents);
        EXPECT_EQ(!agent.cursorEvents.empty(), agent.mechanism == Mechanism::cursorHooks);
        // A shorter wait only applies where the hook waits for a decision.
        EXPECT_TRUE(!agent.replyWaitSeconds || agent.eventFormat == Format::claudeStyle);
        EXPECT_TRUE(!agent.settingsHaveComments || agent.mechanism == Mechanism::jsonHooks);

        // A name for rows and a program for the liveness check.
        EXPECT_FALSE(agent.shortName.empty());
        EXPECT_EQ(agentName(QString::fromStdString(agent.id)).toStdString(), agent.shortName);
        EXPECT_FALSE(agent.programName.empty());

        // Its commands run its own program or are typed into it.
        EXPECT_TRUE(agent.resumeCommand.empty() || agent.resumeCommand.starts_with(agent.programName + " "));
        EXPECT_TRUE(agent.modelCommand.empty() || agent.modelCommand.starts_with("/"));

        // A look.
        const AgentLook* look = AgentLooks::find(QString::fromStdString(agent.id));
        ASSERT_NE(look, nullptr) << "no row in AgentLooks";
        EXPECT_EQ(CVColor::agent(QString::fromStdString(agent.id)), look->colour());
    }
    EXPECT_FALSE(ids.empty());
}

TEST(AgentLooks, EveryRowIsOneTheViewsCanDraw)
{
    std::set<std::string> sources;
    for (const auto& look : AgentLooks::all()) {
        SCOPED_TRACE(look.source);
        const QString source = QString::fromLatin1(look.source);
        EXPECT_TRUE(sources.insert(look.source).second) << "listed twice";
        EXPECT_EQ(AgentLooks::find(source), &look);
        EXPECT_TRUE(look.colour().isValid());
        EXPECT_EQ(look.markPath != nullptr, look.mark == AgentLook::Mark::path);
        const QPainterPath* mark = BrandPaths::find(source);
        EXPECT_EQ(mark != nullptr, look.mark == AgentLook::Mark::path);
        EXPECT_TRUE(!mark || !mark->isEmpty()) << "the path data does not read";
    }
    // Ids match exactly, and an id without a row looks like Claude.
    EXPECT_EQ(AgentLooks::find(QStringLiteral("Claude")), nullptr);
    EXPECT_EQ(CVColor::agent(QStringLiteral("claude")), CVColor::defaultAgent());
}
