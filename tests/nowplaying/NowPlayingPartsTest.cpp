/*
 * Unit-tests the now-playing pieces one at a time through their C functions: building the session
 * bus address from the environment values and a user id, turning file addresses into local paths,
 * reading command numbers and mapping them to player method names, and appending Base64 or JSON
 * string text to a growing buffer. Each test walks a table of cases under SCOPED_TRACE, so a
 * failure names the case that broke. A path returned by cvnpPathFromFileUrl is released with
 * std::free, and each CvnpBuffer starts zeroed and is released with cvnpBufferFree.
 */
#include "nowplaying/ArtFile.h"
#include "nowplaying/BusAddress.h"
#include "nowplaying/Command.h"
#include "nowplaying/TextBuffer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <string>

namespace
{

struct AddressCase
{
    const char* name;
    const char* busVariable;
    const char* runtimeDir;
    std::string expected;
};

TEST(BusAddress, FollowsVariablesThenRuntimeFolderThenUserFolder)
{
    // The user id 1000 passed below is what appears in the fallback /run/user/1000/bus. Separators
    // in the runtime folder are percent-escaped in lowercase hex, so they cannot start a second
    // address; a relative folder falls back to the user folder as if it were unset.
    const AddressCase cases[] = {
        {"bus variable wins", "unix:path=/tmp/x/bus,guid=1", "/run/other", "unix:path=/tmp/x/bus,guid=1"},
        {"empty bus variable is unset", "", "/tmp/rt", "unix:path=/tmp/rt/bus"},
        {"runtime folder", nullptr, "/tmp/rt", "unix:path=/tmp/rt/bus"},
        {"separators in the folder stay inside the path",
         nullptr,
         "/tmp/a b;tcp:host=x,port=1",
         "unix:path=/tmp/a%20b%3btcp%3ahost%3dx%2cport%3d1/bus"},
        {"relative runtime folder is ignored", nullptr, "rt", "unix:path=/run/user/1000/bus"},
        {"nothing set", nullptr, nullptr, "unix:path=/run/user/1000/bus"},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.name);
        char out[256];
        // A return of 1 means the address fitted in out.
        ASSERT_EQ(cvnpSessionBusAddress(c.busVariable, c.runtimeDir, 1000, out, sizeof out), 1);
        EXPECT_EQ(std::string(out), c.expected);
    }
}

TEST(BusAddress, RefusesAnAddressThatDoesNotFit)
{
    char out[16] = "untouched";
    // "unix:path=" plus the folder plus "/bus" is far over 16 bytes, so the call returns 0 and
    // empties out, which the "untouched" start value makes visible.
    EXPECT_EQ(cvnpSessionBusAddress(nullptr, "/tmp/a/rather/long/folder", 0, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}

struct UrlCase
{
    const char* name;
    const char* url;
    std::optional<std::string> path;
};

TEST(ArtFile, TakesOnlyLocalFileAddresses)
{
    // Only file addresses with no host or with localhost are accepted. Escapes are decoded, but an
    // escaped NUL, a bad or cut escape, or an empty path gives null.
    const UrlCase cases[] = {
        {"plain", "file:///home/u/art.png", "/home/u/art.png"},
        {"localhost and escapes", "file://localhost/a%20b/%C3%A9.jpg", "/a b/\xC3\xA9.jpg"},
        {"scheme in capitals", "FILE:///x.png", "/x.png"},
        {"other host", "file://example.org/x.png", std::nullopt},
        {"network address", "https://example.org/x.png", std::nullopt},
        {"escaped NUL", "file:///a%00b", std::nullopt},
        {"bad escape", "file:///a%zzb", std::nullopt},
        {"cut escape", "file:///a%2", std::nullopt},
        {"no path", "file://", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.name);
        char* path = cvnpPathFromFileUrl(c.url);
        if (c.path) {
            ASSERT_NE(path, nullptr);
            EXPECT_EQ(std::string(path), *c.path);
        } else {
            EXPECT_EQ(path, nullptr);
        }
        std::free(path);
    }
}

struct NumberCase
{
    const char* text;
    int expected;
};

TEST(Command, ReadsNumbersLikeAtoiWithoutOverflow)
{
    // Leading white space and a sign are taken, reading stops at the first non-digit, and a text
    // with no digits gives 0; values past the int range clamp to INT_MAX or INT_MIN instead of
    // overflowing.
    const NumberCase cases[] = {
        {"4", 4},
        {" \t+4x", 4},
        {"-3", -3},
        {"abc", 0},
        {"", 0},
        {"- 4", 0},
        {"99999999999999", INT_MAX},
        {"-99999999999999", INT_MIN},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cvnpParseCommandNumber(c.text), c.expected);
    }
}

TEST(Command, MapsMediaCommandNumbersToPlayerMethods)
{
    const struct
    {
        int number;
        const char* method;
    } cases[] = {{0, "Play"},
                 {1, "Pause"},
                 {2, "PlayPause"},
                 {3, "Stop"},
                 {4, "Next"},
                 {5, "Previous"},
                 {6, nullptr},
                 {-1, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const char* method = cvnpMprisMethodForCommand(c.number);
        if (c.method)
            EXPECT_STREQ(method, c.method);
        else
            EXPECT_EQ(method, nullptr);
    }
}

struct TextCase
{
    std::string input;
    std::string expected;
};

TEST(TextBuffer, EncodesBase64WithPadding)
{
    // Padding follows the input length modulo 3: one byte leftover gives "==", two give "="; the
    // NUL byte shows binary input is encoded.
    const TextCase cases[] = {{"", ""},
                              {"f", "Zg=="},
                              {"fo", "Zm8="},
                              {"foo", "Zm9v"},
                              {"foob", "Zm9vYg=="},
                              {std::string("\xff\xfe\0", 3), "//4A"}};
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        CvnpBuffer buffer = {};
        cvnpBufferAppendBase64(&buffer, reinterpret_cast<const unsigned char*>(c.input.data()), c.input.size());
        // The guard covers a buffer that may still have no storage after empty input.
        EXPECT_EQ(std::string(buffer.data ? buffer.data : "", buffer.length), c.expected);
        cvnpBufferFree(&buffer);
    }
}

TEST(TextBuffer, EscapesJsonStrings)
{
    const TextCase cases[] = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nfeed\r\ttab", "\"line\\nfeed\\r\\ttab\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\x7f\""},
        {"caf\xC3\xA9 /", "\"caf\xC3\xA9 /\""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.input);
        CvnpBuffer buffer = {};
        cvnpBufferAppendJsonString(&buffer, c.input.c_str());
        EXPECT_EQ(std::string(buffer.data, buffer.length), c.expected);
        cvnpBufferFree(&buffer);
    }
}

} // namespace
