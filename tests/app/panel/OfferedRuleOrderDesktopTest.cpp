// The built application on a real X desktop: a rule an agent offers to keep for good, naming
// Hebrew or Arabic files, comes through the real hook, and its button on the card draws it in
// the order it reads, the source left of the destination. The order is read from the pixels of
// the screen, where the test finds each file name and number drawn in the button's own font.
#include "DecisionDesktopTest.h"
#include "app/kit/ControlLook.h"
#include "app/kit/WideButton.h"
#include "core/base/Json.h"
#include "support/AppTestSupport.h"
#include "support/GlyphSearch.h"
#include "support/PanelGeometryLog.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QThread>

#include <cstdio>
#include <optional>
#include <string>

using corvelle::testing::cardSettledSinceButtonMoved;
using corvelle::testing::loggedButton;
using corvelle::testing::XDesktop;
namespace GlyphSearch = corvelle::testing::GlyphSearch;

namespace
{

const QString kHook = QStringLiteral(CORVELLE_HELPERS_DIR "/corvelle-hook");
// How alike the drawn text must be to the test's own drawing of it to count as found. Measured
// 0.98 to 1.0 where it is drawn; a text the button does not hold (the other language's words,
// "222", "000") found nowhere better than 0.7.
constexpr double kFound = 0.85;

class OfferedRuleOrderDesktopTest : public corvelle::testing::DecisionDesktopTest
{
protected:
    void SetUp() override
    {
        startDecisionDesktop({"xdotool", "convert"});
        if (IsSkipped() || HasFatalFailure())
            return;
        m_panel = startPanel();
        ASSERT_FALSE(m_panel.isEmpty()) << log().toStdString();
        // The pointer away from the panel: a hovered button draws another ground.
        pointAt(QPoint(5, 795));
        holdOpen(m_panel);
    }

    // Asks, through the real hook as Claude Code would, to run `command`, offering to allow
    // `rule` for good.
    QProcess* askOffering(const std::string& session, const std::string& command, const std::string& rule)
    {
        QProcess* hook = m_desktop.startProgram(kHook, {QStringLiteral("--source"), QStringLiteral("claude")}, m_env);
        if (!hook)
            return nullptr;
        const corvelle::Json event = {{"session_id", session},
                                      {"hook_event_name", "PermissionRequest"},
                                      {"cwd", path("home").toStdString()},
                                      {"tool_name", "Bash"},
                                      {"tool_input", {{"command", command}}},
                                      {"permission_suggestions",
                                       {{{"type", "addRules"},
                                         {"rules", {{{"toolName", "Bash"}, {"ruleContent", rule}}}},
                                         {"behavior", "allow"},
                                         {"destination", "localSettings"}}}}};
        hook->write(QByteArray::fromStdString(corvelle::dumpJson(event)));
        hook->waitForBytesWritten(10000);
        hook->closeWriteChannel();
        return hook;
    }

    // The button `title` on the screen, once it and the panel window stand still and its card
    // has settled there; none when that did not happen within the limit.
    std::optional<QRect> buttonOnScreen(const QString& title)
    {
        std::optional<QRect> at;
        QRect frame;
        const bool ready = XDesktop::waitFor(
            [&] {
                const std::optional<QRect> before = loggedButton(log(), title);
                const QRect first = geometry(m_panel);
                QThread::msleep(150);
                frame = geometry(m_panel);
                at = loggedButton(log(), title);
                return at && at == before && frame == first && QRect(QPoint(0, 0), frame.size()).contains(*at)
                       && cardSettledSinceButtonMoved(log(), title) == frame;
            },
            kHungMs);
        if (!ready)
            return std::nullopt;
        return at->translated(frame.topLeft());
    }

    // What the screen shows in `rect` now.
    QImage grab(const QRect& rect, const QString& name)
    {
        screenshot(name);
        const QImage screen(path(name.toUtf8().constData()));
        return screen.copy(rect);
    }

    corvelle::testing::TempHome m_home;
    QString m_panel;
};

TEST_F(OfferedRuleOrderDesktopTest, AnOfferedRuleOfRightToLeftFileNamesIsDrawnSourceLeftOfDestination)
{
    struct Case
    {
        const char* name;
        QString source;
        QString destination;
    };
    const Case cases[] = {
        {"hebrew", QStringLiteral("\u05E7\u05D5\u05D1\u05E5"), QStringLiteral("\u05D2\u05D9\u05D1\u05D5\u05D9")},
        {"arabic", QStringLiteral("\u0645\u0644\u0641"), QStringLiteral("\u0646\u0633\u062E\u0629")},
    };
    // The button's own font and colours, with the same stored settings as the application's.
    const QFont font = corvelle::WideButton::titleFont();
    const corvelle::WideButtonLook look = corvelle::ControlLook::wideButton(corvelle::WideButtonKind::always);
    const bool darkText = qGray(look.text.rgb()) < qGray(look.background.rgb());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString rule =
            QStringLiteral("cp ") + c.source + QStringLiteral("-111 ") + c.destination + QStringLiteral("-999:*");
        const QString title = QStringLiteral("Always: Bash(") + rule + QStringLiteral(")");
        QProcess* hook = askOffering(
            std::string("rule-") + c.name,
            (QStringLiteral("cp ") + c.source + QStringLiteral("-111 ") + c.destination + QStringLiteral("-999"))
                .toStdString(),
            rule.toStdString());
        ASSERT_TRUE(hook);
        const std::optional<QRect> button = buttonOnScreen(title);
        ASSERT_TRUE(button) << log().right(6000).toStdString();

        // The screen's file is written as the X server draws: read it until all four are there,
        // then judge where they stand.
        GlyphSearch::Found one, nine, from, to;
        const QString shot = QStringLiteral("rule-%1.png").arg(QLatin1String(c.name));
        const bool drawn = XDesktop::waitFor(
            [&] {
                const GlyphSearch::Grey pixels = GlyphSearch::grey(grab(*button, shot), darkText);
                one = GlyphSearch::findText(pixels, QStringLiteral("111"), font);
                nine = GlyphSearch::findText(pixels, QStringLiteral("999"), font);
                from = GlyphSearch::findText(pixels, c.source, font);
                to = GlyphSearch::findText(pixels, c.destination, font);
                return one.score >= kFound && nine.score >= kFound && from.score >= kFound && to.score >= kFound;
            },
            kHungMs);
        const auto said = [&] {
            return QStringLiteral("111 at x %1 (%2), 999 at x %3 (%4), source at x %5 (%6), destination at x %7 (%8) "
                                  "in the button at %9,%10 %11x%12")
                .arg(one.at.x())
                .arg(one.score, 0, 'f', 3)
                .arg(nine.at.x())
                .arg(nine.score, 0, 'f', 3)
                .arg(from.at.x())
                .arg(from.score, 0, 'f', 3)
                .arg(to.at.x())
                .arg(to.score, 0, 'f', 3)
                .arg(button->x())
                .arg(button->y())
                .arg(button->width())
                .arg(button->height())
                .toStdString();
        };
        ASSERT_TRUE(drawn) << "the button does not draw all of its rule: " << said();
        std::printf("%s: %s\n", c.name, said().c_str());
        EXPECT_LT(one.at.x(), nine.at.x()) << said();
        EXPECT_LT(from.at.x(), to.at.x()) << said();

        ASSERT_EQ(client({QStringLiteral("deny")}), 0);
        ASSERT_TRUE(hook->waitForFinished(kHungMs));
    }
}

} // namespace
