#pragma once

#include <optional>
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

/// A value or the reason there is none; `E` is the reason's type where a caller needs more than a text.
template <typename T, typename E = Error> class [[nodiscard]] Result
{
public:
    Result(T value)
        : m_state(std::move(value))
    {
    }
    Result(E error)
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
    const E& error() const
    {
        return std::get<1>(m_state);
    }

private:
    std::variant<T, E> m_state;
};

/// Success or the reason for failure.
template <typename E> class [[nodiscard]] Result<void, E>
{
public:
    Result() = default;
    Result(E error)
        : m_error(std::move(error))
    {
    }

    bool ok() const
    {
        return !m_error;
    }
    explicit operator bool() const
    {
        return ok();
    }
    /// Only for a failed result.
    const E& error() const
    {
        return *m_error;
    }

private:
    std::optional<E> m_error;
};

} // namespace corvelle
