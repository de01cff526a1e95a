#pragma once

#include "core/base/Dates.h"
#include "core/base/Json.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvelle::testing
{

// Codex's session logs as Codex writes them: one JSON record a line in dated folders below its
// sessions folder.
namespace codexlog
{

inline std::string record(const std::string& type, const Json& payload, double when)
{
    return dumpJson({{"timestamp", formatIso8601(when, true)}, {"type", type}, {"payload", payload}}) + "\n";
}

inline std::string meta(const std::string& id, const std::string& cwd, double when)
{
    return record("session_meta", {{"id", id}, {"cwd", cwd}}, when);
}

inline std::string toolCall(const std::string& name, double when)
{
    return record(
        "response_item", {{"type", "function_call"}, {"name", name}, {"call_id", "c"}, {"arguments", "{}"}}, when);
}

struct Item
{
    std::string title;
    std::vector<std::string> options;
};

// Codex's user-input tool asking `items`, in its waiting or its asynchronous form.
inline std::string
questionCall(const std::string& callId, const std::vector<Item>& items, double when, bool async = false)
{
    Json questions = Json::array();
    for (const auto& item : items)
        questions.push_back({{"title", item.title}, {"options", item.options}});
    return record("response_item",
                  {{"type", "function_call"},
                   {"name", async ? "request_user_input_async" : "request_user_input"},
                   {"call_id", callId},
                   {"arguments", dumpJson(Json{{"questions", questions}})}},
                  when);
}

// Today's folder below `sessions`, where Codex writes a log started now.
inline std::filesystem::path todayFolder(const std::filesystem::path& sessions)
{
    const std::time_t seconds = static_cast<std::time_t>(nowUnix());
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    return sessions / text;
}

// Appends `content` to the log `name` in today's folder and dates the file `age` seconds back.
inline std::filesystem::path
writeLog(const std::filesystem::path& sessions, const std::string& name, const std::string& content, double age = 1)
{
    std::filesystem::create_directories(todayFolder(sessions));
    const auto path = todayFolder(sessions) / name;
    std::ofstream(path, std::ios::binary | std::ios::app) << content;
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(nowUnix() - age);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    return path;
}

// How many times the file `name` in `folder` was opened while `run` ran; `run` must wait for the
// scans it starts. Closes are watched too, though not counted: the kernel merges an event into an
// identical one still unread, which the opens of scans one after another would otherwise be.
inline int opensDuring(const std::filesystem::path& folder, const std::string& name, const std::function<void()>& run)
{
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_OPEN | IN_CLOSE_NOWRITE) < 0) {
        if (watch >= 0)
            ::close(watch);
        return -1;
    }
    run();
    int opens = 0;
    alignas(inotify_event) char buffer[8192];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(at);
            if ((e->mask & IN_OPEN) && e->len && std::string(e->name) == name)
                ++opens;
            at += sizeof(inotify_event) + e->len;
        }
    }
    ::close(watch);
    return opens;
}

} // namespace codexlog

} // namespace corvelle::testing
