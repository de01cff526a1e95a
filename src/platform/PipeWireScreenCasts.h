#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>

namespace corvelle
{

/// The nodes of a PipeWire graph as `pw-dump` describes them, kept just far enough to tell
/// whether the desktop is casting the screen. GNOME (mutter's "meta-screen-cast-src" streams in
/// gnome-shell), KDE (KWin) and the wlroots portal publish every screen cast, whether it goes to a
/// meeting in a browser, a recorder or a remote desktop, as a video node of their own; it exists
/// from the moment the cast starts until it ends.
class PipeWireGraph final
{
public:
    /// Takes one of `pw-dump`'s batches: a JSON array of objects, each new or changed (with its
    /// "info") or removed ("info": null). False, and nothing changed, when the text is not one.
    bool apply(std::string_view batch);
    /// Forgets every node (the server went away).
    void clear();

    /// Whether a node made by the compositor or the desktop portal is casting the screen.
    bool casting() const;

    /// Whether a video node with these properties is a screen cast of the desktop's own: a video
    /// source or output stream, not a device (a camera), whose name, media name or application
    /// names the compositor or the portal, or whose media role is "Screen".
    static bool isDesktopScreenCast(const std::map<std::string, std::string>& properties);

private:
    struct Node
    {
        std::map<std::string, std::string> properties;
        std::string state;
    };
    std::map<std::int64_t, Node> m_nodes;
};

/// Cuts `pw-dump`'s output, read in pieces of any size, into its top-level JSON arrays. A batch
/// larger than the bound is dropped whole rather than held.
class JsonArrayStream final
{
public:
    static constexpr std::size_t kLargestBatch = 64u << 20;

    /// Feeds `text`; `batch` is called with every array completed by it.
    void feed(std::string_view text, const std::function<void(std::string_view batch)>& batch);

private:
    std::string m_current;
    int m_depth = 0;
    bool m_inString = false;
    bool m_escaped = false;
    bool m_dropping = false;
};

/// Follows the user's PipeWire server through a long-lived `pw-dump --monitor` read on a thread
/// of its own, and reports every change of "the desktop is casting the screen". Where there is no
/// `pw-dump` or no server, nothing is cast as far as it can tell; it looks again every
/// `kRetrySeconds` for a server that starts later.
class PipeWireScreenCastWatch final
{
public:
    static constexpr double kRetrySeconds = 10;

    using Changed = std::function<void(bool casting)>;

    /// Starts watching; `changed` is called on the watch's own thread, once with the first answer
    /// and then at every change. None where `pw-dump` is not installed.
    static std::unique_ptr<PipeWireScreenCastWatch> start(Changed changed);
    ~PipeWireScreenCastWatch();
    PipeWireScreenCastWatch(const PipeWireScreenCastWatch&) = delete;
    PipeWireScreenCastWatch& operator=(const PipeWireScreenCastWatch&) = delete;

    /// The last answer, from any thread.
    bool casting() const
    {
        return m_casting.load();
    }

private:
    PipeWireScreenCastWatch(std::string program, Changed changed);
    void run();
    // Reads one run of pw-dump to its end; false once stopping.
    bool follow();
    void report(bool casting);

    const std::string m_program;
    const Changed m_changed;
    std::atomic<bool> m_casting{false};
    bool m_reported = false; // the watch's thread alone

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false; // guarded by m_lock
    /// The running pw-dump, until the watch's thread reaps it.
    pid_t m_child = -1; // guarded by m_lock
    std::thread m_thread;
};

} // namespace corvelle
