#pragma once

#include <string>
#include <utility>

namespace corvelle
{

/// Why the socket server could not start; `message` is one of the fixed texts of `IPCServer::start`.
class CVError
{
public:
    enum class Kind
    {
        socket,
    };

    static CVError socket(std::string message)
    {
        return CVError(Kind::socket, std::move(message));
    }

    Kind kind() const
    {
        return m_kind;
    }
    const std::string& message() const
    {
        return m_message;
    }

private:
    CVError(Kind kind, std::string message)
        : m_kind(kind)
        , m_message(std::move(message))
    {
    }

    Kind m_kind;
    std::string m_message;
};

} // namespace corvelle
