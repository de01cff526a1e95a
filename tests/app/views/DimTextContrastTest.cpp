#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/Contrast.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/views/HistoryPage.h"
#include "app/views/PaletteView.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace corvelle
{
namespace
{

// Dimmed words and marks, each over every background it is drawn on, in every style: text
// reads at 4.5:1 or more, a mark that is not text (an arrow, a glyph) at 3:1 or more.
TEST(DimTextContrast, PaletteHintsAndResumePillsReadInEveryStyle)
{
    testing::TempHome home;
    const QColor panel = Qt::black;
    struct Role
    {
        const char* name;
        std::function<QColor()> ink;
        std::function<QColor()> background;
        double least;
    };
    const Role roles[] = {
        {"a palette hint", [] { return PaletteRow::hintColor(); }, [&] { return panel; }, 4.5},
        {"a palette hint on a hovered row",
         [] { return PaletteRow::hintColor(); },
         [&] { return over(PaletteRow::hoverFill(), panel); },
         4.5},
        {"the resume arrow at rest",
         [] { return ResumeAffordance::ink(false); },
         [&] { return over(ResumeAffordance::fill(false), panel); },
         3.0},
        {"\"Resume\" on a hovered row",
         [] { return ResumeAffordance::ink(true); },
         [&] { return over(ResumeAffordance::fill(true), panel); },
         4.5},
    };
    for (const CVInterfaceStyle& style : CVInterfaceStyle::allCases()) {
        CVSettings::d().set(QStringLiteral("interfaceStyle"), style.rawValue());
        ASSERT_EQ(CVInterfaceStyle::current(), style);
        for (const Role& role : roles) {
            SCOPED_TRACE(style.rawValue().toStdString() + ": " + role.name);
            const QColor background = role.background();
            EXPECT_GE(contrastRatio(over(role.ink(), background), background), role.least);
        }
    }
}

} // namespace
} // namespace corvelle
