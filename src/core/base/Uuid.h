#pragma once

#include <string>

namespace corvelle
{

/// A random (version 4) UUID in upper case, 8-4-4-4-12, from the system's random source.
std::string makeUuid();

/// True for a UUID text in either case.
bool isUuid(const std::string& text);

} // namespace corvelle
