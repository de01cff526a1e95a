/*
 * Checks objectMember and the two array predicates. objectMember gives a pointer to a named member
 * only when the value is an object and that member is itself an object. The predicates both accept
 * an empty array; otherwise every element must be an object, or a string, respectively.
 */
#include "core/base/Json.h"

#include <gtest/gtest.h>

namespace corvelle
{
namespace
{

TEST(JsonMember, ObjectMembersAndArrayShapes)
{
    const Json record = Json::parse(R"({"payload": {"a": 1}, "text": "x", "list": [], "null": null})");
    ASSERT_NE(objectMember(record, "payload"), nullptr);
    EXPECT_EQ(*objectMember(record, "payload"), Json({{"a", 1}}));
    // A member of another type, a missing one, or a value that is no object gives none.
    EXPECT_EQ(objectMember(record, "text"), nullptr);
    // A member holding JSON null counts as no object, the same as a missing member.
    EXPECT_EQ(objectMember(record, "null"), nullptr);
    EXPECT_EQ(objectMember(record, "missing"), nullptr);
    // The lookup does not reach into an array, even when its element has the member.
    EXPECT_EQ(objectMember(Json::array({record}), "payload"), nullptr);

    struct Case
    {
        const char* name;
        const char* json;
        bool objects;
        bool strings;
    };
    const Case cases[] = {
        {"empty array", "[]", true, true},
        {"objects", R"([{}, {"a": 1}])", true, false},
        {"strings", R"(["a", ""])", false, true},
        {"mixed", R"([{}, "a"])", false, false},
        {"null element", "[null]", false, false},
        {"nested array", "[[]]", false, false},
        {"object", "{}", false, false},
        {"string", R"("a")", false, false},
        {"null", "null", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Json value = Json::parse(c.json);
        EXPECT_EQ(isArrayOfObjects(value), c.objects);
        EXPECT_EQ(isArrayOfStrings(value), c.strings);
    }
}

} // namespace
} // namespace corvelle
