#pragma once

// The JSON type's name without its definition, for headers that only declare readers and
// writers; parsing and building JSON needs "core/base/Json.h".
#include <nlohmann/json_fwd.hpp>

namespace corvelle
{

using Json = nlohmann::json;

} // namespace corvelle
