#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvelle::testing
{

/// Tests run as root, whom file modes do not stop. For the life of the object the calling thread
/// (only it: capabilities are per thread) gives up the override of read and search permissions,
/// so that a file of mode 000 is as unreadable to it as to any user.
class ScopedNoFileOverride
{
public:
    ScopedNoFileOverride()
    {
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct lowered[2] = {m_saved[0], m_saved[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
    }
    ~ScopedNoFileOverride()
    {
        if (m_lowered)
            (void)::syscall(SYS_capset, &m_header, m_saved);
    }
    ScopedNoFileOverride(const ScopedNoFileOverride&) = delete;
    ScopedNoFileOverride& operator=(const ScopedNoFileOverride&) = delete;

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_lowered = false;
};

} // namespace corvelle::testing
