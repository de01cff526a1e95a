// The built application on a real X desktop: a request arriving while the panel is open brings
// its card in with a fade, and the card's controls wait all through it, drawn waiting. Qt cannot
// draw one opacity effect inside another; a waiting look drawn as one left the buttons blank for
// the fade and filled the application's standard error with painter complaints. Here the real
// application, drawing through X, must not complain once while cards come and go.
#include "DecisionDesktopTest.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QString>

#include <string>

using corvelle::testing::XDesktop;

namespace
{

// What Qt writes when a widget is painted inside an opacity effect in a way it cannot draw.
const char* const kPainterComplaints[] = {
    "Painter not active",
    "paint device can only be painted by one painter",
    "QWidgetEffectSourcePrivate::pixmap",
};

class WaitingControlsDesktopTest : public corvelle::testing::DecisionDesktopTest
{
protected:
    void SetUp() override
    {
        startDecisionDesktop();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_panel = startPanel();
        ASSERT_FALSE(m_panel.isEmpty()) << log().toStdString();
    }

    QString m_panel;
};

TEST_F(WaitingControlsDesktopTest, ACardFadingInWithItsControlsWaitingDrawsWithoutPainterComplaints)
{
    // The panel open before the requests come: each card then enters with the fade.
    holdOpen(m_panel);
    ASSERT_FALSE(HasFatalFailure());
    // One card after another: the first replaces the panel's lines, the next replaces a card.
    for (const std::string session : {"aaaa0001-fade", "bbbb0002-fade", "cccc0003-fade"}) {
        SCOPED_TRACE(session);
        const qsizetype from = log().size();
        QProcess* hook = askToRun(session, "echo " + session);
        ASSERT_TRUE(hook);
        // Its controls waited through the whole entrance: the card (named by its request, which
        // the log ties to the command it shows) says when they stood long enough, which is after
        // the fade ended.
        const QRegularExpression shows(QStringLiteral("card \"([^\"]+)\" hidden \"[^\"]*\" command \"\\$ echo %1\"")
                                           .arg(QRegularExpression::escape(QString::fromStdString(session))));
        ASSERT_TRUE(XDesktop::waitFor(
            [&] {
                const auto card = shows.match(log(), from);
                return card.hasMatch()
                       && log().indexOf(QStringLiteral("card \"%1\" settled").arg(card.captured(1)), from) >= 0;
            },
            kHungMs))
            << log().mid(from).toStdString();
        ASSERT_EQ(client({QStringLiteral("deny"), QStringLiteral("--session"), QString::fromStdString(session)}), 0);
        ASSERT_TRUE(hook->waitForFinished(kHungMs)) << log().mid(from).toStdString();
    }
    const QString text = log();
    for (const char* complaint : kPainterComplaints)
        EXPECT_FALSE(text.contains(QLatin1String(complaint)))
            << "the application said \"" << complaint << "\" while drawing waiting controls:\n"
            << text.toStdString();
}

} // namespace
