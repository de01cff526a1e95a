/*
 * PreviewRegistry holds named views, each with a builder that makes a widget from a JSON state and
 * an ordered list of named states. Adding a view or a state returns false and logs when the name
 * is invalid or taken, or its view or builder is missing; registerKitPreviews fills in the kit's
 * own sheets.
 */
#include "app/kit/PreviewRegistry.h"

#include "app/kit/KitPreviews.h"
#include "core/base/Log.h"

#include <gtest/gtest.h>

#include <QWidget>

using namespace corvelle;

namespace
{

PreviewRegistry::Builder plainWidget()
{
    // Ignores the state and returns an empty widget; these tests only need a builder that is not
    // null.
    return [](const QJsonObject&) { return std::make_unique<QWidget>(); };
}

} // namespace

TEST(PreviewRegistry, NamesMustBeUsableInFileNames)
{
    struct Case
    {
        QString name;
        bool valid;
    } cases[] = {
        {"symbols", true},
        {"session-row", true},
        {"text2", true},
        {"9lives", true},
        {"", false},
        {"-row", false},
        {"Row", false},
        {"row.waiting", false},
        {"../etc", false},
        {"a b", false},
        {"row/waiting", false},
        {QString(65, QLatin1Char('a')), false},
    };
    // Names take lower-case letters, digits and hyphens, may start with a digit but not a hyphen,
    // and are refused when empty or 65 characters long; dots, slashes and spaces are refused too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(PreviewRegistry::isValidName(c.name), c.valid);
    }
}

TEST(PreviewRegistry, ViewsAndStatesKeepTheirOrderAndRefuseDuplicates)
{
    // Collects log lines so the refusals can be counted at the end.
    ScopedLogCapture log;
    PreviewRegistry registry;
    EXPECT_TRUE(registry.addView("row", "a row", plainWidget()));
    EXPECT_TRUE(registry.addView("card", "a card", plainWidget()));
    // Six refusals follow: a taken view, an invalid name, a null builder, a taken state, a state
    // for an unknown view and an invalid state name.
    EXPECT_FALSE(registry.addView("row", "again", plainWidget()));
    EXPECT_FALSE(registry.addView("Bad Name", "", plainWidget()));
    EXPECT_FALSE(registry.addView("empty", "", nullptr));
    EXPECT_TRUE(registry.addState("row", "waiting", QJsonObject{{"phase", "waiting"}}));
    EXPECT_TRUE(registry.addState("row", "done", {}));
    EXPECT_FALSE(registry.addState("row", "waiting", {}));
    EXPECT_FALSE(registry.addState("missing", "waiting", {}));
    EXPECT_FALSE(registry.addState("card", "x.y", {}));

    // Views and states keep the order they were added in.
    ASSERT_EQ(registry.views().size(), 2u);
    EXPECT_EQ(registry.views()[0].name, "row");
    EXPECT_EQ(registry.views()[1].name, "card");
    ASSERT_EQ(registry.view("row")->states.size(), 2u);
    EXPECT_EQ(registry.view("row")->states[1].name, "done");
    ASSERT_TRUE(registry.state("row", "waiting"));
    EXPECT_EQ(registry.state("row", "waiting")->value("phase").toString(), "waiting");
    EXPECT_FALSE(registry.state("row", "missing"));
    EXPECT_FALSE(registry.view("missing"));
    EXPECT_EQ(log.lines().size(), 6u) << "every refusal is logged";
}

TEST(PreviewRegistry, KitRegistersItsSheets)
{
    PreviewRegistry registry;
    registerKitPreviews(registry);
    for (const char* view : {"symbols", "colours", "text", "fonts", "shapes"}) {
        SCOPED_TRACE(view);
        ASSERT_TRUE(registry.view(view));
        EXPECT_FALSE(registry.view(view)->states.empty());
    }
    for (const char* style : {"classic", "focus", "aurora", "studio"})
        EXPECT_TRUE(registry.state("text", style)) << style;
    for (const char* design : {"default", "rounded", "monospaced"})
        EXPECT_TRUE(registry.state("fonts", design)) << design;
}
