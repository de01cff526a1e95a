#pragma once

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace corvelle
{

/// The thread an object's owner-only methods must run on. An object that keeps no lock of its own
/// is safe only while one thread uses it; a call from another thread is a data race that shows
/// nothing until it corrupts something. Debug builds remember the thread that made the object and
/// end the program at once, naming the method, when another thread calls one; Release builds keep
/// nothing and check nothing.
class OwningThread
{
public:
#ifdef NDEBUG
    void check(const char*) const noexcept {}
    static void checkMainThread(const char*) noexcept {}
#else
    /// Ends the program when the calling thread did not make the object; `method` names the call.
    void check(const char* method) const noexcept
    {
        if (std::this_thread::get_id() != m_owner)
            fail(method, "the thread that made the object");
    }
    /// Ends the program unless called on the process's first thread, the one `main` runs on: the
    /// GUI thread of the application and of the tests. For process-wide slots, which exist before
    /// any object that could own them.
    static void checkMainThread(const char* method) noexcept
    {
        if (::gettid() != ::getpid())
            fail(method, "the main thread");
    }

private:
    [[noreturn]] static void fail(const char* method, const char* owner) noexcept
    {
        std::fprintf(stderr, "Corvelle: %s called off its owning thread (only %s may call it)\n", method, owner);
        std::fflush(stderr);
        std::abort();
    }

    std::thread::id m_owner = std::this_thread::get_id();
#endif
};

} // namespace corvelle
