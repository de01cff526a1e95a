#pragma once

#include <string>
#include <utility>
#include <variant>

namespace corvelle
{

/// Why an operation failed: an errno-style code (0 when none applies) and a text for people.
struct Error
{
    int code = 0;
    std::string message;
};

/// A value or the reason there is none.
template <typename T> class [[nodiscard]] Result
{
public:
    Result(T value)
        : m_state(std::move(value))
    {
    }
    Result(Error error)
        : m_state(std::move(error))
    {
    }

    bool ok() const
    {
        return m_state.index() == 0;
    }
    explicit operator bool() const
    {
        return ok();
    }
    const T& value() const&
    {
        return std::get<0>(m_state);
    }
    T& value() &
    {
        return std::get<0>(m_state);
    }
    T&& value() &&
    {
        return std::get<0>(std::move(m_state));
    }
    const Error& error() const
    {
        return std::get<1>(m_state);
    }

private:
    std::variant<T, Error> m_state;
};

/// Success or the reason for failure.
template <> class [[nodiscard]] Result<void>
{
public:
    Result() = default;
    Result(Error error)
        : m_error(std::move(error))
        , m_failed(true)
    {
    }

    bool ok() const
    {
        return !m_failed;
    }
    explicit operator bool() const
    {
        return ok();
    }
    const Error& error() const
    {
        return m_error;
    }

private:
    Error m_error;
    bool m_failed = false;
};

} // namespace corvelle
