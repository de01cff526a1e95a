#include "core/base/Uuid.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <random>
#include <sys/random.h>

namespace corvelle
{

namespace
{

// One read of the system's random source serves this many ids: the store makes an id for every
// hook message, and a read per id was a system call per message.
constexpr std::size_t kIdsPerRead = 32;
constexpr std::size_t kIdBytes = 16;

struct RandomPool
{
    std::array<std::uint8_t, kIdsPerRead * kIdBytes> bytes;
    std::size_t used = kIdsPerRead * kIdBytes;
};

thread_local RandomPool t_pool;

void fillRandom(std::uint8_t* bytes, std::size_t size)
{
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t n = getrandom(bytes + filled, size - filled, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // No kernel randomness: fall back to the C++ device rather than fail.
            std::random_device device;
            for (; filled < size; ++filled)
                bytes[filled] = static_cast<std::uint8_t>(device());
            return;
        }
        filled += static_cast<std::size_t>(n);
    }
}

} // namespace

std::string makeUuid()
{
    // A child forked from this process starts with its own bytes, never the parent's next ids.
    static std::once_flag forkHandler;
    std::call_once(forkHandler, [] { ::pthread_atfork(nullptr, nullptr, [] { t_pool.used = t_pool.bytes.size(); }); });
    RandomPool& pool = t_pool;
    if (pool.used == pool.bytes.size()) {
        fillRandom(pool.bytes.data(), pool.bytes.size());
        pool.used = 0;
    }
    std::uint8_t bytes[kIdBytes];
    std::memcpy(bytes, pool.bytes.data() + pool.used, kIdBytes);
    // Handed out once: the pool keeps no copy of an id it gave.
    std::memset(pool.bytes.data() + pool.used, 0, kIdBytes);
    pool.used += kIdBytes;
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < kIdBytes; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
    }
    return text;
}

bool isUuid(const std::string& text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

} // namespace corvelle
