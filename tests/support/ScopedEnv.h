#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace corvelle::testing
{

/// Sets (or, with no value, removes) one environment variable for the life of the object; the
/// previous value, or its absence, comes back when it goes.
class ScopedEnv
{
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value)
        : m_name(std::move(name))
    {
        if (const char* previous = std::getenv(m_name.c_str()))
            m_previous = previous;
        set(value);
    }
    ~ScopedEnv()
    {
        set(m_previous);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void set(const std::optional<std::string>& value) const
    {
        if (value)
            ::setenv(m_name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }

    std::string m_name;
    std::optional<std::string> m_previous;
};

} // namespace corvelle::testing
