/*
 * Collects the Host aliases of a user's ssh configuration. `aliases` builds a Reader for one home
 * folder and reads `.ssh/config`. The Reader splits each file into lines and then into words, and
 * keeps every literal name that follows a "host" keyword. On an "include" line it resolves each
 * pattern, globs it and reads the matching files in place before carrying on, so aliases come out
 * in the order they are met. The Reader's seen-set and alias list are shared across all files
 * read, and `take` collects the result once `read` has returned.
 */
#include "core/remote/SSHConfigHosts.h"

#include "core/base/FileIO.h"
#include "core/base/Home.h"
#include "core/base/Text.h"

#include <glob.h>
#include <optional>
#include <pwd.h>
#include <set>
#include <string_view>

namespace corvelle::SSHConfigHosts
{

namespace
{

// A configuration file is a few kilobytes; anything far larger is not one.
constexpr std::size_t kFileLimit = 4u << 20;

// Line breaks as Unicode counts them: LF, VT, FF, CR (CRLF too), NEL, LS and PS.
std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::size_t i = 0;
    // Emits the text between `start` and a break, then jumps past the break. An empty span is
    // dropped, so blank lines vanish and CR followed by LF yields one line: "a\r\nb" gives "a" and
    // "b", with no empty string between them.
    auto cut = [&](std::size_t end, std::size_t breakLength) {
        if (end > start)
            lines.push_back(text.substr(start, end - start));
        i = end + breakLength;
        start = i;
    };
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            cut(i, 1);
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            cut(i, 2);
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80
                   && (static_cast<unsigned char>(text[i + 2]) == 0xA8
                       || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            cut(i, 3);
        } else {
            ++i;
        }
    }
    // Flushes the last line, which has no break after it; an empty tail adds nothing.
    cut(text.size(), 0);
    return lines;
}

// Words split at spaces, tabs and "="; the line ends at the first word that begins with "#",
// which is how ssh itself reads "Host prod # old-box".
std::vector<std::string> tokens(std::string_view line)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        // "=" counts as a separator, so "Host=prod" and "Host = prod" both give the words "Host"
        // and "prod".
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '='))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '=')
            ++i;
        // Only trailing separators can leave an empty word here, so the line is finished.
        if (i == start)
            break;
        // Only a word that begins with "#" ends the line; "a#b" stays one word.
        if (line[start] == '#')
            break;
        words.emplace_back(line.substr(start, i - start));
    }
    return words;
}

std::optional<std::string> homeOfUser(const std::string& name)
{
    struct passwd entry
    {
    };
    struct passwd* found = nullptr;
    // Uses a fixed 16 KiB buffer. Any failure, whether an unknown user or an entry too large for
    // the buffer, gives no home.
    std::vector<char> buffer(16384);
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return std::string(found->pw_dir);
    return std::nullopt;
}

// "~" and "~/…" name the current home, "~user/…" that user's; anything else not absolute is taken
// inside the .ssh folder (not the including file's folder), as ssh does for a user's file.
std::optional<std::string>
resolvePattern(const std::string& pattern, const std::filesystem::path& home, const std::filesystem::path& sshFolder)
{
    // `tokens` never yields an empty word, so `front` always has a character to read.
    if (pattern.front() == '/')
        return pattern;
    if (pattern.front() != '~')
        return (sshFolder / pattern).string();
    // For "~/x" the slash is at index 1, the user is empty and rest is "/x", giving home + "/x".
    // For "~name/x" the user is "name". A bare "~" has no slash and gives the home itself.
    const std::size_t slash = pattern.find('/');
    const std::string user = pattern.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const std::string rest = slash == std::string::npos ? std::string() : pattern.substr(slash);
    if (user.empty())
        return home.string() + rest;
    const auto userHome = homeOfUser(user);
    // An unknown user drops only this pattern; the other words of the Include line are still
    // tried.
    if (!userHome)
        return std::nullopt;
    return *userHome + rest;
}

std::vector<std::string> globMatches(const std::string& pattern)
{
    std::vector<std::string> matches;
    glob_t found{};
    // With no flags, glob returns its matches sorted. No match or an error yields an empty list,
    // so an Include naming a missing file adds nothing.
    if (::glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc; ++i)
            matches.emplace_back(found.gl_pathv[i]);
    }
    ::globfree(&found);
    return matches;
}

class Reader
{
public:
    Reader(std::filesystem::path home)
        : m_home(std::move(home))
        , m_sshFolder(m_home / ".ssh")
    {
    }

    void read(const std::filesystem::path& file, int depth)
    {
        const auto text = readFile(file, kFileLimit);
        // A file that is too large, unreadable or not UTF-8 is skipped whole, and the file that
        // included it goes on being read.
        if (!text || !isValidUtf8(*text))
            return;
        for (const std::string_view line : splitLines(*text)) {
            const std::vector<std::string> words = tokens(line);
            // A keyword with no value, or an empty line, carries nothing to use.
            if (words.size() < 2)
                continue;
            // Keywords compare without ASCII case, so "HOST" and "Include" count too.
            const std::string keyword = lowerAscii(words.front());
            if (keyword == "host") {
                for (std::size_t i = 1; i < words.size(); ++i)
                    take(words[i]);
            } else if (keyword == "include" && depth == 0) {
                for (std::size_t i = 1; i < words.size(); ++i) {
                    const auto pattern = resolvePattern(words[i], m_home, m_sshFolder);
                    if (!pattern)
                        continue;
                    for (const std::string& match : globMatches(*pattern))
                        read(match, depth + 1);
                }
            }
        }
    }

    // Moves the collected list out to the caller; meant to be called once, after `read`.
    std::vector<std::string> take()
    {
        return std::move(m_aliases);
    }

private:
    void take(const std::string& candidate)
    {
        // Patterns and negated names cannot be connected to as they stand, so they are not
        // offered.
        if (candidate.find_first_of("*?!") != std::string::npos)
            return;
        // A name already seen on an earlier Host line or in an earlier file is skipped, so it
        // keeps its first position.
        if (!m_seen.insert(candidate).second)
            return;
        m_aliases.push_back(candidate);
    }

    std::filesystem::path m_home;
    std::filesystem::path m_sshFolder;
    std::set<std::string> m_seen;
    std::vector<std::string> m_aliases;
};

} // namespace

std::vector<std::string> aliases()
{
    return aliases(homeFolder());
}

std::vector<std::string> aliases(const std::filesystem::path& home)
{
    Reader reader(home);
    // Reading starts at depth 0 so that this file's Include lines are followed.
    reader.read(home / ".ssh" / "config", 0);
    return reader.take();
}

} // namespace corvelle::SSHConfigHosts
