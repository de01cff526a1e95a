/*
 * Checks CVInterfaceStyle, a fixed set of four styles keyed by exact raw strings. current reads
 * the stored setting and falls back to classic for anything that is not exactly one of the raw
 * values. fromRawValue converts text to a style, and each style carries fixed names, colours and
 * an opening animation.
 */
#include "app/kit/CVInterfaceStyle.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

using namespace corvelle;
using namespace corvelle::testing;

TEST(CVInterfaceStyle, CurrentFallsBackToClassic)
{
    TempHome home;
    struct Case
    {
        const char* name;
        QVariant stored; // invalid: absent
        CVInterfaceStyle expected;
    } cases[] = {
        {"absent", {}, CVInterfaceStyle::classic},
        {"classic", QStringLiteral("classic"), CVInterfaceStyle::classic},
        {"focus", QStringLiteral("focus"), CVInterfaceStyle::focus},
        {"aurora", QStringLiteral("aurora"), CVInterfaceStyle::aurora},
        {"studio", QStringLiteral("studio"), CVInterfaceStyle::studio},
        {"capitalised", QStringLiteral("Aurora"), CVInterfaceStyle::classic},
        {"upper case", QStringLiteral("STUDIO"), CVInterfaceStyle::classic},
        {"padded", QStringLiteral(" focus"), CVInterfaceStyle::classic},
        {"empty", QString(), CVInterfaceStyle::classic},
        {"unknown", QStringLiteral("neon"), CVInterfaceStyle::classic},
        {"a number", 2, CVInterfaceStyle::classic},
        {"a list", QStringList{QStringLiteral("aurora")}, CVInterfaceStyle::classic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An invalid QVariant stands for an absent key, so the key is removed rather than stored.
        if (c.stored.isValid())
            CVSettings::d().set(CVSettings::interfaceStyle.key, c.stored);
        else
            CVSettings::d().remove(CVSettings::interfaceStyle.key);
        // Matching is exact, so capitals, padding, an empty string, unknown words, numbers and
        // lists all fall back to classic.
        EXPECT_EQ(CVInterfaceStyle::current().rawValue(), c.expected.rawValue());
    }
}

TEST(CVInterfaceStyle, RawValuesAreExact)
{
    EXPECT_EQ(CVInterfaceStyle::fromRawValue("studio"), CVInterfaceStyle::studio);
    for (const char* text : {"Studio", "", "classic ", "auroras"}) {
        SCOPED_TRACE(text);
        // fromRawValue gives nothing for text that differs at all from a raw value, including a
        // trailing space or an extra letter.
        EXPECT_FALSE(CVInterfaceStyle::fromRawValue(QString::fromLatin1(text)));
    }
    QStringList order;
    // allCases lists the styles in a fixed order. Each style round-trips through its raw value,
    // which also serves as its id.
    for (const auto& style : CVInterfaceStyle::allCases()) {
        order << style.rawValue();
        EXPECT_EQ(style.id(), style.rawValue());
        EXPECT_EQ(CVInterfaceStyle::fromRawValue(style.rawValue()), style);
    }
    EXPECT_EQ(order, QStringList({"classic", "focus", "aurora", "studio"}));
    // A default-constructed style equals classic.
    EXPECT_EQ(CVInterfaceStyle(), CVInterfaceStyle::classic);
}

TEST(CVInterfaceStyle, ValuesOfEachStyle)
{
    struct Case
    {
        CVInterfaceStyle style;
        QString displayName;
        QString tagline;
        QString accent;
        QString text;
        QString surface;
        AnimationSpec opening;
    } cases[] = {
        {CVInterfaceStyle::classic,
         "Classic",
         "Warm, familiar, a little retro.",
         "#6ea7ff",
         "#f1ead9",
         "#0d0d0f",
         AnimationSpec::spring(0.32, 0.85)},
        {CVInterfaceStyle::focus,
         "Focus",
         "Quiet rows. Just what matters.",
         "#b9c8dc",
         "#edf1f5",
         "#0d0d0f",
         AnimationSpec::easeInOut(0.2)},
        {CVInterfaceStyle::aurora,
         "Aurora",
         "Soft light and rounded surfaces.",
         "#b2a2ff",
         "#eef0ff",
         "#10101b",
         AnimationSpec::spring(0.38, 0.96)},
        {CVInterfaceStyle::studio,
         "Studio",
         "Compact, precise, and structured.",
         "#7edbcb",
         "#edf1f5",
         "#0b1215",
         AnimationSpec::easeOut(0.18)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style.rawValue().toStdString());
        EXPECT_EQ(c.style.displayName(), c.displayName);
        EXPECT_EQ(c.style.tagline(), c.tagline);
        // QColor::name gives lowercase #rrggbb without alpha, so alpha is checked separately:
        // every accent is fully opaque.
        EXPECT_EQ(c.style.accent().name(), c.accent);
        EXPECT_EQ(c.style.text().name(), c.text);
        EXPECT_EQ(c.style.surface().name(), c.surface);
        EXPECT_EQ(c.style.accent().alpha(), 255);
        // Classic and aurora open with springs that have their own two parameters, while focus and
        // studio use one-parameter easing curves.
        EXPECT_EQ(c.style.openingAnimation(), c.opening);
    }
}
