#include "platform/PipeWireScreenCasts.h"

#include "core/base/Log.h"
#include "core/base/Text.h"
#include "core/terminal/ProcessRunner.h"

#include <nlohmann/json.hpp>

#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <signal.h>
#include <unistd.h>

namespace corvelle
{
namespace
{

// Names the compositors and portals give their screen-cast nodes or themselves: GNOME's mutter
// inside gnome-shell ("meta-screen-cast-src"), KWin on X11 and Wayland, and the desktop portals
// (GNOME, KDE, wlroots' "xdpw").
constexpr std::string_view kCasterNames[] = {
    "meta-screen-cast",
    "gnome-shell",
    "mutter",
    "kwin",
    "xdg-desktop-portal",
    "xdpw",
};

// The properties that may name who made a node.
constexpr std::string_view kNamingProperties[] = {
    "node.name",
    "media.name",
    "node.description",
    "application.name",
    "application.process.binary",
    "application.id",
};

std::map<std::string, std::string> textProperties(const nlohmann::json& properties)
{
    std::map<std::string, std::string> texts;
    if (!properties.is_object())
        return texts;
    for (const auto& [key, value] : properties.items()) {
        if (value.is_string())
            texts.emplace(key, value.get<std::string>());
        else if (value.is_number_integer())
            texts.emplace(key, std::to_string(value.get<std::int64_t>()));
        else if (value.is_boolean())
            texts.emplace(key, value.get<bool>() ? "true" : "false");
    }
    return texts;
}

std::string find(const std::map<std::string, std::string>& properties, const std::string& key)
{
    const auto it = properties.find(key);
    return it == properties.end() ? std::string() : it->second;
}

} // namespace

bool PipeWireGraph::isDesktopScreenCast(const std::map<std::string, std::string>& properties)
{
    const std::string mediaClass = find(properties, "media.class");
    if (mediaClass != "Video/Source" && mediaClass != "Stream/Output/Video")
        return false;
    // Cameras are devices (v4l2, libcamera); a screen cast is a stream of a program's own.
    if (properties.count("device.api") || properties.count("device.id"))
        return false;
    if (lowerAscii(find(properties, "media.role")) == "screen")
        return true;
    return std::any_of(std::begin(kNamingProperties), std::end(kNamingProperties), [&](std::string_view key) {
        const std::string name = lowerAscii(find(properties, std::string(key)));
        return !name.empty()
               && std::any_of(std::begin(kCasterNames), std::end(kCasterNames), [&](std::string_view caster) {
                      return name.find(caster) != std::string::npos;
                  });
    });
}

bool PipeWireGraph::apply(std::string_view batch)
{
    const nlohmann::json objects = nlohmann::json::parse(batch, nullptr, false);
    if (!objects.is_array())
        return false;
    for (const auto& object : objects) {
        if (!object.is_object())
            continue;
        const auto id = object.find("id");
        if (id == object.end() || !id->is_number_integer())
            continue;
        const std::int64_t key = id->get<std::int64_t>();
        const auto info = object.find("info");
        if (info == object.end())
            continue;
        if (info->is_null()) {
            m_nodes.erase(key);
            continue;
        }
        if (!info->is_object())
            continue;
        // A changed object may come without its type; it is a node when it was one.
        const auto type = object.find("type");
        const bool known = m_nodes.count(key) != 0;
        if (type != object.end() && (!type->is_string() || type->get<std::string>() != "PipeWire:Interface:Node")) {
            m_nodes.erase(key);
            continue;
        }
        if (type == object.end() && !known)
            continue;
        Node& node = m_nodes[key];
        if (const auto props = info->find("props"); props != info->end() && props->is_object())
            node.properties = textProperties(*props);
        if (const auto state = info->find("state"); state != info->end() && state->is_string())
            node.state = state->get<std::string>();
    }
    return true;
}

void PipeWireGraph::clear()
{
    m_nodes.clear();
}

bool PipeWireGraph::casting() const
{
    // A cast's node stands from the start of the cast to its end; between frames, or before its
    // viewer is linked, it idles or is suspended, and it still shows the screen to someone.
    return std::any_of(m_nodes.begin(), m_nodes.end(), [](const auto& entry) {
        return entry.second.state != "error" && isDesktopScreenCast(entry.second.properties);
    });
}

void JsonArrayStream::feed(std::string_view text, const std::function<void(std::string_view batch)>& batch)
{
    for (const char c : text) {
        if (m_depth == 0) {
            // Between arrays: only the start of the next one counts.
            if (c != '[')
                continue;
            m_current.clear();
            m_dropping = false;
            m_inString = false;
            m_escaped = false;
        }
        if (!m_dropping) {
            if (m_current.size() >= kLargestBatch) {
                m_dropping = true;
                m_current.clear();
                m_current.shrink_to_fit();
            } else {
                m_current.push_back(c);
            }
        }
        if (m_inString) {
            if (m_escaped)
                m_escaped = false;
            else if (c == '\\')
                m_escaped = true;
            else if (c == '"')
                m_inString = false;
            continue;
        }
        if (c == '"') {
            m_inString = true;
        } else if (c == '[' || c == '{') {
            ++m_depth;
        } else if (c == ']' || c == '}') {
            if (--m_depth == 0) {
                if (!m_dropping)
                    batch(m_current);
                m_current.clear();
            }
        }
    }
}

std::unique_ptr<PipeWireScreenCastWatch> PipeWireScreenCastWatch::start(Changed changed)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pw-dump"));
    if (program.isEmpty())
        return nullptr;
    return std::unique_ptr<PipeWireScreenCastWatch>(
        new PipeWireScreenCastWatch(program.toStdString(), std::move(changed)));
}

PipeWireScreenCastWatch::PipeWireScreenCastWatch(std::string program, Changed changed)
    : m_program(std::move(program))
    , m_changed(std::move(changed))
{
    m_thread = std::thread([this] { run(); });
}

PipeWireScreenCastWatch::~PipeWireScreenCastWatch()
{
    {
        const std::lock_guard guard(m_lock);
        m_stopping = true;
        // The pid stays ours until the watch's thread reaps it, which it does only after taking it
        // from here under the lock.
        if (m_child > 0)
            ::kill(m_child, SIGTERM);
    }
    m_wake.notify_all();
    m_thread.join();
}

void PipeWireScreenCastWatch::run()
{
    bool toldOfFailure = false;
    while (follow()) {
        // The server is gone or never was: nothing is cast that can be seen.
        report(false);
        if (!toldOfFailure) {
            logLine("Corvelle: PipeWire does not answer; the desktop's own screen sharing is looked for again "
                    "every few seconds");
            toldOfFailure = true;
        }
        std::unique_lock guard(m_lock);
        if (m_wake.wait_for(guard, std::chrono::duration<double>(kRetrySeconds), [this] { return m_stopping; }))
            return;
    }
}

bool PipeWireScreenCastWatch::follow()
{
    std::optional<ProcessRunner::Streaming> child;
    {
        const std::lock_guard guard(m_lock);
        if (m_stopping)
            return false;
        child = ProcessRunner::startStreaming({m_program, "--monitor", "--no-colors"});
        if (!child)
            return true;
        m_child = child->pid;
    }
    PipeWireGraph graph;
    JsonArrayStream stream;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(child->output.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        stream.feed(std::string_view(buffer, static_cast<std::size_t>(n)), [&](std::string_view batch) {
            if (graph.apply(batch))
                report(graph.casting());
        });
    }
    {
        const std::lock_guard guard(m_lock);
        m_child = -1;
    }
    ProcessRunner::finish(*child);
    const std::lock_guard guard(m_lock);
    return !m_stopping;
}

void PipeWireScreenCastWatch::report(bool casting)
{
    if (m_reported && casting == m_casting.load())
        return;
    m_reported = true;
    m_casting.store(casting);
    if (m_changed)
        m_changed(casting);
}

} // namespace corvelle
