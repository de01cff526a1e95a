#include "core/base/FileIO.h"
#include "core/base/Log.h"
#include "core/policy/Policies.h"
#include "core/policy/SafeList.h"
#include "core/protocol/CVPaths.h"
#include "support/ScopedTempDir.h"
#include "support/ScopedTempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace corvelle;
namespace fs = std::filesystem;

namespace
{

// Tests run as root: "another user" is nobody's uid.
constexpr uid_t kOther = 65534;

// One rule file as its reader sees it, and the content that would widen what runs unasked.
struct RuleFile
{
    const char* name;
    fs::path (*url)();
    std::string permissive;
    // The problem the file's read reports now; none while it counts.
    std::function<std::optional<std::string>()> problem;
    // Whether the permissive content is in force now.
    std::function<bool()> inForce;
    // Whether the file's failure holds everything it governs: every folder strict, no command
    // approved by the list.
    std::function<bool()> holds;
};

void write(const fs::path& path, const std::string& content, mode_t mode, uid_t owner)
{
    std::ofstream(path, std::ios::trunc) << content;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    ASSERT_EQ(::chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
}

} // namespace

// A rule file someone else could have written (another user, the file's group, anyone; or the
// file a link leads to) decides nothing: every folder is strict, the safe list approves nothing,
// the reason names who could write it, and the file is left as it is. The user's own file of
// mode 0600 or 0644 counts.
TEST(RuleFileWriters, OnlyFilesNobodyButTheUserCanWriteCount)
{
    const corvelle::testing::ScopedTempHome home("cv-rule-writers");
    const corvelle::testing::ScopedTempDir elsewhere("cv-rule-elsewhere");
    fs::create_directories(CVPaths::data());
    const uid_t me = ::geteuid();

    const std::vector<RuleFile> files = {
        {"policies.json",
         Policies::url,
         R"([{"prefix": "/work/held", "safeList": true, "bypass": true, "alwaysAllow": true}])",
         [] { return Policies::read().problem; },
         [] { return Policies::policyFor(std::string("/work/held/x"), Policies::read()).prefix == "/work/held"; },
         [] {
             const auto stored = Policies::read();
             return Policies::policyFor(std::string("/anywhere"), stored) == Policies::strictPolicy()
                    && Policies::policyFor(std::nullopt, stored) == Policies::strictPolicy();
         }},
        {"safelist.json",
         SafeList::url,
         R"(["touch"])",
         [] { return SafeList::read().problem; },
         [] { return SafeList::matches("touch /tmp/x", SafeList::read().patterns); },
         [] { return SafeList::read().patterns.empty(); }},
    };

    struct Case
    {
        const char* name;
        // Puts the file (or a link to it) at `at`, `target` being a path outside the data folder.
        std::function<void(const fs::path& at, const fs::path& target, const std::string& content)> put;
        // Why it does not count, after "cannot trust <file>: "; empty when it counts.
        std::function<std::string(const fs::path& target)> says;
    };
    const auto plain = [](mode_t mode, uid_t owner) {
        return [mode, owner](const fs::path& at, const fs::path&, const std::string& content) {
            write(at, content, mode, owner);
        };
    };
    const auto linked = [](mode_t mode, uid_t owner) {
        return [mode, owner](const fs::path& at, const fs::path& target, const std::string& content) {
            write(target, content, mode, owner);
            fs::create_symlink(target, at);
        };
    };
    const auto saying = [](std::string why) { return [why](const fs::path&) { return why; }; };
    const auto leading = [](std::string which) {
        return [which](const fs::path& target) {
            return "it leads to " + fs::canonical(target).string() + ", which " + which;
        };
    };
    const std::vector<Case> cases = {
        {"another user's file anyone can write", plain(0666, kOther), saying("it belongs to another user (uid 65534)")},
        {"the user's file its group can write", plain(0660, me), saying("its group can write it (mode 0660)")},
        {"the user's file anyone can write", plain(0606, me), saying("anyone can write it (mode 0606)")},
        {"a link to a world-writable file elsewhere", linked(0666, me), leading("anyone can write (mode 0666)")},
        {"a link to another user's file", linked(0644, kOther), leading("belongs to another user (uid 65534)")},
        {"the user's file, 0600", plain(0600, me), saying("")},
        {"the user's file, 0644", plain(0644, me), saying("")},
        {"a link to the user's own file, 0600", linked(0600, me), saying("")},
    };

    for (const RuleFile& file : files) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(file.name) + ": " + c.name);
            const fs::path at = file.url();
            const fs::path target = elsewhere / (std::string(file.name) + "-" + c.name);
            fs::remove(at);
            ScopedLogCapture log;
            c.put(at, target, file.permissive);
            const std::string why = c.says(target);
            if (why.empty()) {
                EXPECT_EQ(file.problem(), std::nullopt);
                EXPECT_TRUE(file.inForce());
                continue;
            }
            const std::string problem = "cannot trust " + at.string() + ": " + why;
            EXPECT_EQ(file.problem(), problem);
            EXPECT_FALSE(file.inForce());
            EXPECT_TRUE(file.holds());
            bool logged = false;
            for (const auto& line : log.lines())
                logged = logged || line.find(problem) != std::string::npos;
            EXPECT_TRUE(logged);
            // Left as it is, mode and owner included: it is the user's to mend.
            EXPECT_EQ(readFile(at), file.permissive);
            struct stat info
            {
            };
            ASSERT_EQ(::lstat(at.c_str(), &info), 0);
            EXPECT_EQ(S_ISLNK(info.st_mode), fs::exists(target));

            // Made the user's alone, it counts at the next read.
            const fs::path real = fs::canonical(at);
            ASSERT_EQ(::chown(real.c_str(), me, static_cast<gid_t>(-1)), 0);
            ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
            EXPECT_EQ(file.problem(), std::nullopt);
            EXPECT_TRUE(file.inForce());
        }
    }
}
