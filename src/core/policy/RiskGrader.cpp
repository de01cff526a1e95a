#include "core/policy/RiskGrader.h"

#include <utf8proc.h>

#include <algorithm>
#include <string_view>

namespace corvelle::RiskGrader
{

namespace
{

// Trailing blanks belong to the entries: "sudo " does not match a detail that merely ends in sudo.
constexpr std::string_view kHighRiskPatterns[] = {
    "rm -rf",  "rm -fr", "sudo ",    "curl ",   "wget ",          "| sh",    "| bash",
    "|sh",     "|bash",  "--force",  "push -f", "chmod 777",      "dd if",   "mkfs",
    "> /dev/", ":(){",   "shutdown", "reboot",  "diskutil erase", "killall", "launchctl",
};

constexpr std::string_view kSensitivePatterns[] = {".env", "secret", "credential", "id_rsa", ".ssh/", "keychain"};

constexpr std::string_view kMediumRiskPatterns[] = {
    "rm ",
    "mv ",
    "git push",
    "git reset --hard",
    "git clean",
    "npm publish",
    "pip install",
    "npm install -g",
    "brew install",
    "docker ",
    "kubectl ",
    "terraform ",
    "drop table",
    "delete from",
    "truncate ",
};

template <std::size_t N> bool containsAny(const std::string& text, const std::string_view (&patterns)[N])
{
    return std::any_of(std::begin(patterns), std::end(patterns), [&](std::string_view pattern) {
        return text.find(pattern) != std::string::npos;
    });
}

// Full Unicode lowering, not just ASCII: a few other letters lower to ASCII ones (the Kelvin sign
// to "k"), and a detail must not dodge a pattern that way. Bytes that are not UTF-8 stay as they are.
std::string lowercased(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t at = 0;
    const auto size = static_cast<utf8proc_ssize_t>(text.size());
    while (at < size) {
        utf8proc_int32_t codepoint = 0;
        const utf8proc_ssize_t length = utf8proc_iterate(bytes + at, size - at, &codepoint);
        if (length <= 0) {
            out += text[static_cast<std::size_t>(at)];
            ++at;
            continue;
        }
        utf8proc_uint8_t encoded[4];
        const utf8proc_ssize_t written = utf8proc_encode_char(utf8proc_tolower(codepoint), encoded);
        out.append(reinterpret_cast<const char*>(encoded), static_cast<std::size_t>(written));
        at += length;
    }
    return out;
}

} // namespace

Risk grade(const std::optional<std::string>& tool, const std::optional<std::string>& detail)
{
    if (!tool)
        return Risk::low;
    const std::string d = lowercased(detail.value_or(""));
    if (*tool == "Bash" || *tool == "Shell") {
        if (containsAny(d, kHighRiskPatterns) || containsAny(d, kSensitivePatterns))
            return Risk::high;
        if (containsAny(d, kMediumRiskPatterns))
            return Risk::medium;
        return Risk::low;
    }
    if (*tool == "Write" || *tool == "Edit" || *tool == "MultiEdit" || *tool == "NotebookEdit")
        return containsAny(d, kSensitivePatterns) ? Risk::high : Risk::low;
    return Risk::low;
}

} // namespace corvelle::RiskGrader
