#pragma once

#include "core/base/JsonFwd.h"
#include "core/protocol/CVDecision.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvelle
{

/// The application's answer to a permission request.
struct CVReply
{
    CVDecision decision = CVDecision::ask;
    /// One answer per question of the request, in question order.
    std::optional<std::vector<std::string>> answers;
    /// The `json` texts of the suggestions the user chose, passed back unchanged.
    std::optional<std::vector<std::string>> permissions;

    bool operator==(const CVReply&) const = default;
};

bool readJson(const Json& json, CVReply& out);
Json toJson(const CVReply& reply);

std::optional<CVReply> decodeReply(std::string_view text);
std::string encodeReply(const CVReply& reply);

} // namespace corvelle
