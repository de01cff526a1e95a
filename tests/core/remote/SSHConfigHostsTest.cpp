/*
 * Tests SSHConfigHosts::aliases, which lists plain host names from the Host lines of ~/.ssh/config
 * and the files it includes, in order of first appearance. A table of small fixtures covers
 * keyword forms, comments, includes and their globs, line breaks, and bytes that are not UTF-8.
 * Another test checks that a named pipe is passed over. The last test asks ssh itself, through ssh
 * -G, whether it resolves every listed alias and none of the skipped names.
 */
#include "core/remote/SSHConfigHosts.h"

#include "core/terminal/ProcessRunner.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace corvelle;
namespace fs = std::filesystem;

namespace
{

// Files relative to the home folder; "{HOME}" in a content stands for the home folder's path.
using Files = std::map<std::string, std::string>;

void writeFiles(const fs::path& home, const Files& files)
{
    for (const auto& [name, content] : files) {
        std::string text = content;
        // 6 is the length of "{HOME}"; the search starts again from the beginning after each
        // replacement.
        for (std::size_t at = text.find("{HOME}"); at != std::string::npos; at = text.find("{HOME}"))
            text.replace(at, 6, home.string());
        const fs::path path = home / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
}

struct Case
{
    const char* name;
    Files files;
    std::vector<std::string> expected;
};

} // namespace

TEST(SSHConfigHosts, ReadsAliasesFromConfigAndIncludes)
{
    // Names with *, ? or a leading ! are dropped. Relative includes are resolved from the .ssh
    // folder and go only one level deep, so "deeper" is never read. A name that appears twice
    // keeps its first place. A file that is not valid UTF-8 adds none of its names.
    const std::vector<Case> cases{
        {"patterns and negations are skipped",
         {{".ssh/config", "Host prod staging *.internal !old db?\n"}},
         {"prod", "staging"}},
        {"keyword case, indentation, tabs and equals signs",
         {{".ssh/config", "  HOST\tbox1\nHost=box2\nhost = box3\tbox4\n\tHostName ignored\nHost\n"}},
         {"box1", "box2", "box3", "box4"}},
        {"a line ends at the first word that begins with #",
         {{".ssh/config", "Host a b #c d\nHost e#f\n# Host commented\n   #Host indented\nHost g # h\n"}},
         {"a", "b", "e#f", "g"}},
        {"relative include with a glob, sorted, where it stands, one level deep",
         {{".ssh/config", "Host first\nInclude conf.d/*\nHost last\n"},
          {".ssh/conf.d/b", "Host bee\n"},
          {".ssh/conf.d/a", "Host ay\nInclude ../deeper\nInclude {HOME}/deeper\n"},
          {"deeper", "Host deep\n"}},
         {"first", "ay", "bee", "last"}},
        {"relative to the .ssh folder, not to the including file",
         {{".ssh/config", "Include conf.d/one\n"},
          {".ssh/conf.d/one", "Include two\nHost one\n"},
          {".ssh/two", "Host two\n"}},
         {"one"}},
        {"absolute and tilde includes, several patterns on one line",
         {{".ssh/config", "Include {HOME}/abs/*.conf ~/tilde/x?.conf ~ nomatch/*\nHost end\n"},
          {"abs/1.conf", "Host abs1\n"},
          {"abs/2.txt", "Host not-conf\n"},
          {"tilde/x1.conf", "Host tilde1\n"},
          {"tilde/x22.conf", "Host not-one-char\n"}},
         {"abs1", "tilde1", "end"}},
        {"a name in two files is listed once, at its first place",
         {{".ssh/config", "Host dup\nInclude other\nHost dup three\n"}, {".ssh/other", "Host two dup\n"}},
         {"dup", "two", "three"}},
        {"Match blocks are ignored, hosts after them are read",
         {{".ssh/config",
           "Match host foo\n  HostName x\nHost m1\nMatch all\n  User u\nhost m2\nMatch originalhost bar\n"}},
         {"m1", "m2"}},
        {"every line break Unicode knows",
         {{".ssh/config",
           "Host lf\nHost cr\rHost crlf\r\nHost vt\vHost ff\fHost nel\xC2\x85Host ls\xE2\x80\xA8Host "
           "ps\xE2\x80\xA9Host end"}},
         {"lf", "cr", "crlf", "vt", "ff", "nel", "ls", "ps", "end"}},
        {"a non-UTF-8 include adds nothing, the rest goes on",
         {{".ssh/config", "Include bad good\n"},
          {".ssh/bad", "Host bad1\nHost \xFF\xFE\n"},
          {".ssh/good", "Host good1\n"}},
         {"good1"}},
        {"a non-UTF-8 main file adds nothing", {{".ssh/config", "Host x\xC3\n"}}, {}},
        {"no configuration at all", {}, {}},
        {"an included folder is no file",
         {{".ssh/config", "Include conf.d\nHost after\n"}, {".ssh/conf.d/x", "Host x\n"}},
         {"after"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        corvelle::testing::ScopedTempDir home("cv-sshconfig");
        writeFiles(home.path(), c.files);
        EXPECT_EQ(SSHConfigHosts::aliases(home.path()), c.expected);
    }
}

TEST(SSHConfigHosts, NamedPipeIsNeverWaitedOn)
{
    corvelle::testing::ScopedTempDir home("cv-sshconfig");
    writeFiles(home.path(), {{".ssh/config", "Include pipes/*\nHost after\n"}});
    fs::create_directories(home.path() / ".ssh/pipes");
    // The pipe matches the include glob, and opening a FIFO for reading blocks until a writer
    // appears, so aliases must pass it by and still reach "after".
    ASSERT_EQ(::mkfifo((home.path() / ".ssh/pipes/fifo").c_str(), 0600), 0);
    EXPECT_EQ(SSHConfigHosts::aliases(home.path()), std::vector<std::string>{"after"});
}

// ssh itself is asked about every alias we list: each Host block of the fixture sets HostName
// to "%h.seen", so `ssh -G` prints "<alias>.seen" exactly when a Host line names the alias. Some
// builds of ssh find relative and "~" includes through the password database, others (Debian's)
// through HOME, so it runs in a private user and mount namespace where the fixture is bound over
// the password database's home folder, and with HOME naming that same folder.
TEST(SSHConfigHosts, SshAgreesWithEveryAliasListed)
{
    // A missing tool is reported as a failure, not a skip.
    if (::access("/usr/bin/ssh", X_OK) != 0 || ::access("/usr/bin/unshare", X_OK) != 0)
        GTEST_FAIL() << "needs /usr/bin/ssh and /usr/bin/unshare, and one is missing (scripts/install-deps.sh --tests "
                        "installs it)";
    corvelle::testing::ScopedTempDir home("cv-sshconfig");
    // Includes stand before any Host block or after "Match all": inside a Host block ssh would
    // read them only for that host.
    writeFiles(home.path(),
               {{".ssh/config",
                 "# personal machines\n"
                 "Include conf.d/*.conf\n"
                 "Host prod staging *.internal !old # retired-box\n"
                 "  HostName %h.seen\n"
                 "HOST\tbox1\n"
                 "  HostName %h.seen\n"
                 "Host=box2\n"
                 "  HostName=%h.seen\n"
                 "Match host never-listed\n"
                 "  HostName %h.match\n"
                 "Host after-match\n"
                 "  HostName %h.seen\n"
                 "Match all\n"
                 "Include ~/extra/abs?.conf {HOME}/direct.conf\n"
                 "Host last prod\n"
                 "  HostName %h.seen\n"},
                {".ssh/conf.d/10-work.conf", "Host work1 work2\n  HostName %h.seen\n"},
                {".ssh/conf.d/20-team.conf", "Host team staging\n  HostName %h.seen\n"},
                {".ssh/conf.d/README", "Host readme-only\n  HostName %h.seen\n"},
                {"extra/abs1.conf", "Host abs1\n  HostName %h.seen\n"},
                {"direct.conf", "Host direct\n  HostName %h.seen\n"}});

    const std::vector<std::string> listed = SSHConfigHosts::aliases(home.path());
    // The conf.d files come first, sorted by name, so work1 comes before team. staging keeps its
    // place from 20-team.conf, and prod keeps its first place rather than the one on the last Host
    // line.
    const std::vector<std::string> expected{
        "work1", "work2", "team", "staging", "prod", "box1", "box2", "after-match", "abs1", "direct", "last"};
    EXPECT_EQ(listed, expected);
    // These are names ssh must not resolve to ".seen": a word after "#", a host in a file the glob
    // skips, a Match-only host, and a negated pattern.
    const std::vector<std::string> unlisted{"retired-box", "readme-only", "never-listed", "old"};

    struct passwd* root = ::getpwuid(0);
    ASSERT_NE(root, nullptr);
    // A fixed script; every name reaches it as an argument.
    const std::string script = "home=$1; target=$2; config=$3; shift 3\n"
                               "mount --bind \"$home\" \"$target\" || exit 90\n"
                               "export HOME=\"$target\"\n"
                               "for a; do printf '%s ' \"$a\"; /usr/bin/ssh -G -F \"$config\" -- \"$a\" "
                               "| grep '^hostname ' || echo; done\n";
    // unshare -rm makes the caller root in a new user namespace with its own mounts, so mount
    // --bind can lay the fixture over root's home folder. "sh" becomes $0, and home, target and
    // config become $1 to $3, followed by the names. For each name the script prints the name and
    // then ssh's hostname line, or an empty line when grep finds none.
    std::vector<std::string> command{"/usr/bin/unshare",
                                     "-rm",
                                     "/bin/sh",
                                     "-c",
                                     script,
                                     "sh",
                                     home.path().string(),
                                     root->pw_dir,
                                     (home.path() / ".ssh/config").string()};
    command.insert(command.end(), listed.begin(), listed.end());
    command.insert(command.end(), unlisted.begin(), unlisted.end());
    ProcessRunner::Options options;
    options.captureOutput = true;
    options.timeoutSeconds = 120;
    const auto outcome = ProcessRunner::run(command, options);
    ASSERT_TRUE(outcome.finished);
    // A run that fails and prints nothing is taken to mean the namespace could not be made.
    if (!outcome.succeeded() && outcome.output.empty())
        GTEST_SKIP() << "no private user and mount namespace here (exit status " << outcome.status << ")";

    std::map<std::string, std::string> hostnames;
    std::istringstream lines(outcome.output);
    // Each output line is a name followed by ssh's "hostname" word and its value; the rest of the
    // line is split to take that value.
    for (std::string alias, word, value; lines >> alias;) {
        std::getline(lines, word);
        std::istringstream rest(word);
        rest >> word >> value;
        hostnames[alias] = value;
    }
    for (const std::string& alias : listed)
        EXPECT_EQ(hostnames[alias], alias + ".seen") << "ssh does not know the alias " << alias;
    for (const std::string& name : unlisted)
        EXPECT_NE(hostnames[name], name + ".seen") << "ssh has a Host line for " << name;
    // Every name was looked up above, which adds any missing key, so a larger map means the output
    // held words that are not among the names.
    EXPECT_EQ(hostnames.size(), listed.size() + unlisted.size()) << outcome.output;
}
