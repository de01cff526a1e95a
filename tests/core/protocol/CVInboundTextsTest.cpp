#include "core/protocol/CVInboundTexts.h"

#include "core/base/Json.h"
#include "core/base/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvelle
{
namespace
{

void setText(CVInbound& message, const CVInboundText& field, std::string text)
{
    if (field.required)
        message.*field.required = std::move(text);
    else
        message.*field.optional = std::move(text);
}

TEST(CVInboundTexts, EveryTextTravelsUnderItsNameThroughEveryReaderAndWriter)
{
    CVInbound message = CVInbound::make(CVMessageType::request, "", "");
    for (const CVInboundText& field : kInboundTexts) {
        ASSERT_TRUE((field.required == nullptr) != (field.optional == nullptr)) << field.name;
        setText(message, field, "text of " + std::string(field.name));
    }
    const Json written = toJson(message);
    CVInbound read;
    ASSERT_TRUE(readJson(written, read));
    const auto decoded = decodeInbound(encodeInbound(message));
    ASSERT_TRUE(decoded);
    for (const CVInboundText& field : kInboundTexts) {
        SCOPED_TRACE(std::string(field.name));
        const std::string expected = "text of " + std::string(field.name);
        EXPECT_EQ(written.value(std::string(field.name), Json()), Json(expected));
        ASSERT_TRUE(field.in(read));
        EXPECT_EQ(*field.in(read), expected);
        ASSERT_TRUE(field.in(*decoded));
        EXPECT_EQ(*field.in(*decoded), expected);
    }
    EXPECT_EQ(read, message);
}

TEST(CVInboundTexts, IntakeCutsExactlyTheShownTextsAndNamesThemInTableOrder)
{
    const std::string longText(200000, 'x');
    CVInbound message = CVInbound::make(CVMessageType::request, "", "");
    std::vector<std::string> expected;
    for (const CVInboundText& field : kInboundTexts) {
        setText(message, field, longText);
        if (field.cutToShown)
            expected.emplace_back(field.name);
    }
    ASSERT_TRUE(longerThanShown(longText));
    EXPECT_EQ(cutToShown(message), expected);
    for (const CVInboundText& field : kInboundTexts) {
        SCOPED_TRACE(std::string(field.name));
        EXPECT_EQ(field.in(message)->size(), field.cutToShown ? shownPrefix(longText).size() : longText.size());
    }
}

} // namespace
} // namespace corvelle
