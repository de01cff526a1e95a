/*
 * Declares the in-memory record of one agent session, with free functions to read it from JSON and
 * write it back. readJson fills a record that already exists and reports success as a bool, while
 * toJson builds a fresh JSON value.
 */
#pragma once

#include "core/base/JsonFwd.h"
#include "core/protocol/CVTodo.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvelle
{

/// One agent session as the application knows it. Dates are seconds since 1970 in memory and
/// seconds since 2001 in JSON; JSON keys equal the field names.
struct SessionActivity
{
    std::string sessionId;
    std::string source;
    std::optional<std::string> cwd;
    std::optional<std::string> folder;
    std::optional<std::string> customTitle;
    std::optional<std::string> task;
    std::optional<std::string> userMessage;
    std::optional<std::string> tool;
    std::optional<std::string> detail;
    std::string event;
    std::optional<std::string> terminal;
    std::optional<std::string> tty;
    std::optional<std::map<std::string, std::string>> termMeta;
    std::optional<std::string> model;
    std::optional<std::string> host;
    // Unlike the optional fields, these plain fields hold zero or false until set, so in memory an
    // unset value cannot be told apart from a reported zero.
    std::int64_t subagents = 0;
    std::optional<std::string> gitBranch;
    bool gitDirty = false;
    std::int64_t tokensIn = 0;
    std::int64_t tokensOut = 0;
    std::vector<std::string> console;
    std::optional<std::string> imagePath;
    std::optional<std::vector<CVTodo>> todos;
    std::optional<std::int64_t> contextTokens;
    std::optional<std::vector<std::int64_t>> diffStat;
    double startedAt = 0;
    double updatedAt = 0;

    const std::string& id() const
    {
        return sessionId;
    }

    // Defaulted equality compares every field, including the console lines and the optional lists,
    // so two records differ as soon as any one field does.
    bool operator==(const SessionActivity&) const = default;
};

bool readJson(const Json& json, SessionActivity& out);
Json toJson(const SessionActivity& session);

} // namespace corvelle
