#include "core/policy/RiskGrader.h"

#include "core/base/Text.h"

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

} // namespace

Risk grade(const std::optional<std::string>& tool, const std::optional<std::string>& detail)
{
    if (!tool)
        return Risk::low;
    // Full Unicode lowering, not just ASCII: a few other letters lower to ASCII ones (the Kelvin
    // sign to "k"), and a detail must not dodge a pattern that way.
    const std::string d = lowerUnicode(detail.value_or(""));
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
