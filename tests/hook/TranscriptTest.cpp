/*
 * Tests how a transcript file is opened into a head window and a tail window of lines, and how the
 * readers over those lines find prompts, assistant text, model names and token usage. Files are
 * written into a temporary folder through TempDir, opened with Transcript::open, and the resulting
 * optional is handed straight to the free reader functions. The window tests build files of
 * fixed-length numbered lines so each boundary falls at a computable offset, showing that a line
 * cut by a window edge is dropped. The reader tests show which records count: malformed lines and
 * records missing the expected fields are passed over.
 */
#include "hook/Transcript.h"

#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace corvelle;
namespace fs = std::filesystem;

namespace
{

class TempDir : public corvelle::testing::ScopedTempDir
{
public:
    TempDir()
        : ScopedTempDir("cv-transcript")
    {
    }
    std::string write(const std::string& name, const std::string& content) const
    {
        const auto file = path() / name;
        // Binary mode writes the bytes exactly as given, so sizes computed by the tests match the
        // file.
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }
};

// A line of exactly `length` bytes (line feed included) whose text names its index.
std::string numberedLine(int index, std::size_t length)
{
    std::string line = "L" + std::to_string(index) + " ";
    // resize pads with dots up to the length minus the line feed; callers pass lengths far above
    // the label's size, so the label stays whole.
    line.resize(length - 1, '.');
    return line + "\n";
}

std::optional<Transcript> transcriptOf(const TempDir& dir, const std::vector<std::string>& records)
{
    std::string content;
    for (const auto& record : records)
        content += record + "\n";
    return Transcript::open(dir.write("t.jsonl", content));
}

} // namespace

TEST(Transcript, SmallFileFillsBothWindowsWhole)
{
    TempDir dir;
    const auto transcript = Transcript::open(dir.write("small.jsonl", "{\"a\":1}\n{\"b\":2}\nlast"));
    ASSERT_TRUE(transcript);
    const std::vector<std::string> all = {"{\"a\":1}", "{\"b\":2}", "last"};
    EXPECT_EQ(transcript->head, all);
    // The file fits both windows, so each holds every line, including the last one that has no
    // line feed.
    EXPECT_EQ(transcript->tail, all);
}

TEST(Transcript, WindowsDropTheLinesTheirEdgesCut)
{
    TempDir dir;
    // 100-byte lines: the head window (65,536 bytes) ends inside line 655; the tail window of a
    // 1,000,000-byte file starts inside line 7378 (offset 737,856).
    std::string content;
    for (int i = 0; i < 10000; ++i)
        content += numberedLine(i, 100);
    const auto transcript = Transcript::open(dir.write("big.jsonl", content));
    ASSERT_TRUE(transcript);
    ASSERT_EQ(transcript->head.size(), 655u);
    EXPECT_EQ(transcript->head.front().substr(0, 3), "L0 ");
    EXPECT_EQ(transcript->head.back().substr(0, 5), "L654 ");
    EXPECT_EQ(transcript->tail.front().substr(0, 6), "L7379 ");
    EXPECT_EQ(transcript->tail.back(), "");
    EXPECT_EQ(transcript->tail[transcript->tail.size() - 2].substr(0, 6), "L9999 ");
}

TEST(Transcript, TailWindowBoundaryIsExact)
{
    TempDir dir;
    struct Case
    {
        const char* name;
        std::size_t size;
        const char* firstTailLine;
    };
    const std::vector<Case> cases = {
        {"exactly the window: read from the start, first line kept", Transcript::kTailBytes, "L0 "},
        {"one byte more: first line dropped", Transcript::kTailBytes + 1, "L1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 1,024-byte lines, the first one longer by the extra bytes.
        std::string content = numberedLine(0, 1024 + (c.size - Transcript::kTailBytes));
        for (int i = 1; content.size() < c.size; ++i)
            content += numberedLine(i, 1024);
        ASSERT_EQ(content.size(), c.size);
        const auto transcript = Transcript::open(dir.write("edge.jsonl", content));
        ASSERT_TRUE(transcript);
        EXPECT_EQ(transcript->tail.front().substr(0, 3), c.firstTailLine);
    }
}

TEST(Transcript, HeadWindowBoundaryIsExact)
{
    TempDir dir;
    std::string exact;
    for (int i = 0; exact.size() < Transcript::kHeadBytes; ++i)
        exact += numberedLine(i, 1024);
    // 64 lines of 1,024 bytes fill the 65,536-byte head window exactly.
    ASSERT_EQ(exact.size(), Transcript::kHeadBytes);
    const auto whole = Transcript::open(dir.write("exact.jsonl", exact));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->head.size(), 65u); // 64 lines and the empty piece after the last line feed
    // Once the file runs past the window, the final piece inside the window is dropped, empty or
    // not.
    const auto longer = Transcript::open(dir.write("longer.jsonl", exact + "X"));
    ASSERT_TRUE(longer);
    EXPECT_EQ(longer->head.size(), 64u); // the empty piece is the one the window may have cut
}

TEST(Transcript, OnlyRegularFilesAreRead)
{
    TempDir dir;
    // Absent paths, missing files and folders are refused, as are a FIFO and a character device,
    // neither being a regular file.
    EXPECT_FALSE(Transcript::open(std::nullopt));
    EXPECT_FALSE(Transcript::open((dir.path() / "missing").string()));
    EXPECT_FALSE(Transcript::open(dir.path().string()));
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(Transcript::open(fifo.string())); // must not block waiting for a writer
    EXPECT_FALSE(Transcript::open("/dev/zero"));
}

TEST(Transcript, InvalidUtf8IsReplaced)
{
    TempDir dir;
    const auto transcript = Transcript::open(dir.write("bad.jsonl",
                                                       "a\xFF"
                                                       "b\n"));
    ASSERT_TRUE(transcript);
    // The stray 0xFF byte becomes the three-byte replacement character U+FFFD while its neighbours
    // stay as they were.
    EXPECT_EQ(transcript->head.front(),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(Transcript, UserTextFindsFirstAndLatestPrompts)
{
    TempDir dir;
    const auto transcript = transcriptOf(
        dir,
        {
            R"({"type":"user","message":{"role":"user","content":"<command>x</command>"}})",
            "not json",
            R"({"message":{"role":"user","content":"  Fix the build\n"}})",
            R"({"message":{"role":"assistant","content":"ok"}})",
            R"({"type":"user","message":{"content":[{"type":"image"},{"type":"text","text":"second ask"}]}})",
            R"({"message":{"role":"user","content":[{"type":"tool_result","content":"r"}]}})",
            R"({"type":"user","content":"   "})",
        });
    // With true the earliest usable prompt wins: the tagged command text, the non-JSON line and
    // the assistant record are passed over, and the prompt is trimmed. With false the latest wins:
    // the whitespace-only record and the one holding only a tool result are skipped, and array
    // content yields its text block. A record counts as the user's through either its type or its
    // message role.
    EXPECT_EQ(userText(transcript, true), "Fix the build");
    EXPECT_EQ(userText(transcript, false), "second ask");
    // An absent transcript gives absent.
    EXPECT_EQ(userText(std::nullopt, true), std::nullopt);
}

TEST(Transcript, AssistantReaders)
{
    TempDir dir;
    const auto transcript = transcriptOf(
        dir,
        {
            R"({"message":{"role":"assistant","model":"claude-opus-4-5-20251101","content":"old","usage":{"input_tokens":10,"output_tokens":20,"cache_read_input_tokens":5}}})",
            R"({"message":{"role":"assistant","content":[{"type":"text","text":"line one"},{"type":"text","text":"line two"}],"usage":{"service_tier":"x"}}})",
            R"({"message":{"role":"assistant","content":[{"type":"tool_use"}]}})",
            R"({"message":{"role":"user","content":"u"}})",
        });
    // The newest assistant record holds only a tool_use block, so the text comes from the one
    // before it, its text blocks joined by a line feed; the model comes from the oldest record,
    // the only one naming a model.
    EXPECT_EQ(lastAssistantText(transcript), "line one\nline two");
    EXPECT_EQ(lastAssistantModel(transcript), "Opus 4.5");
    // The latest usage object decides even without counts: older counts are not consulted.
    const auto [tokensIn, tokensOut] = latestUsage(transcript);
    EXPECT_EQ(tokensIn, std::nullopt);
    EXPECT_EQ(tokensOut, std::nullopt);
    // Context also rests on that latest usage object, so it is absent as well.
    EXPECT_EQ(latestContext(transcript), std::nullopt);
}

TEST(Transcript, UsageAndContextOfTheLatestTurn)
{
    TempDir dir;
    // The third record keeps role and usage at the top level rather than under message, so the
    // readers ignore it.
    const auto transcript = transcriptOf(
        dir,
        {
            R"({"message":{"role":"assistant","usage":{"input_tokens":1,"output_tokens":1}}})",
            R"({"message":{"role":"assistant","usage":{"input_tokens":100,"output_tokens":7,"cache_read_input_tokens":2000,"cache_creation_input_tokens":30}}})",
            R"({"role":"assistant","usage":{"input_tokens":999}})",
            R"({"message":{"role":"assistant","usage":{"input_tokens":1.5,"output_tokens":3}}, "x":0})",
        });
    // The last record has a usage object; its fractional input count reads as absent.
    const auto [tokensIn, tokensOut] = latestUsage(transcript);
    EXPECT_EQ(tokensIn, std::nullopt);
    EXPECT_EQ(tokensOut, 3);
    // Without a whole input count the context cannot be formed, so it is absent.
    EXPECT_EQ(latestContext(transcript), std::nullopt);

    const auto earlier = transcriptOf(
        dir,
        {
            R"({"message":{"role":"assistant","usage":{"input_tokens":100,"output_tokens":7,"cache_read_input_tokens":2000,"cache_creation_input_tokens":30}}})",
            R"({"role":"assistant","usage":{"input_tokens":999}})",
        });
    const auto [in2, out2] = latestUsage(earlier);
    EXPECT_EQ(in2, 100);
    EXPECT_EQ(out2, 7);
    // Context adds the input, cache-read and cache-creation counts: 100 + 2000 + 30 = 2130; the
    // output count is not part of it.
    EXPECT_EQ(latestContext(earlier), 2130);
}

TEST(Transcript, ModelSkipsTurnsWithoutOne)
{
    TempDir dir;
    const auto transcript = transcriptOf(dir,
                                         {
                                             R"({"message":{"role":"assistant","model":"claude-sonnet-4-20250514"}})",
                                             R"({"message":{"role":"assistant","content":"no model"}})",
                                             R"({"type":"assistant","model":"claude-haiku-9"})",
                                         });
    // The middle record has no model and the last one puts its model outside message, so the first
    // record's model is used.
    EXPECT_EQ(lastAssistantModel(transcript), "Sonnet 4");
}

TEST(Transcript, ExtractText)
{
    struct Case
    {
        const char* name;
        const char* content;
        std::optional<std::string> expected;
    };
    // A string is returned as it is, even when empty; an array has its text blocks joined with
    // line feeds and other block types ignored, but a non-object element or no text block at all
    // gives absent.
    const std::vector<Case> cases = {
        {"string", R"("hi")", "hi"},
        {"empty string", R"("")", ""},
        {"text blocks", R"([{"type":"text","text":"a"},{"type":"tool_use"},{"type":"text","text":"b"}])", "a\nb"},
        {"no text block", R"([{"type":"image"}])", std::nullopt},
        {"non-object element", R"([{"type":"text","text":"a"},"b"])", std::nullopt},
        {"number", "3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json content = *parseJson(c.content);
        EXPECT_EQ(extractText(&content), c.expected);
    }
    // A null pointer gives absent.
    EXPECT_EQ(extractText(nullptr), std::nullopt);
}

TEST(Transcript, FriendlyModel)
{
    struct Case
    {
        const char* model;
        const char* expected;
    };
    // The leading vendor word is removed whatever its case, the family word is capitalized and up
    // to two numeric parts follow joined by a dot, so a trailing date or a third number is
    // dropped. Empty parts between hyphens collapse, numbers placed before the family are lost, a
    // non-numeric part after the family is kept, and the upper-case name without the vendor word
    // comes back unchanged.
    const std::vector<Case> cases = {
        {"claude-opus-4-5-20251101", "Opus 4.5"},
        {"claude-sonnet-4-20250514", "Sonnet 4"},
        {"claude-3-5-haiku-20241022", "Haiku"},
        {"Claude-Sonnet-4-5", "Sonnet 4.5"},
        {"claude--opus--4", "Opus 4"},
        {"opus", "Opus"},
        {"claude-fable-1-2-3", "Fable 1.2"},
        {"claude-haiku-+4", "Haiku +4"},
        {"GPT-5-Codex", "GPT-5-Codex"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(friendlyModel(c.model), c.expected);
    }
}
