#pragma once

#include "app/views/DecisionSettle.h"
#include "support/AppDesktopTest.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <optional>

namespace corvelle::testing
{

/// A fixture for tests that decide requests in the built application on a private desktop: no
/// undo window (what a click allows reaches the hook at once), no sound, no guide, the panel's
/// geometry log on. The application starts with `startPanel`, once the test has added what it
/// needs to `m_env`.
class DecisionDesktopTest : public AppDesktopTest
{
protected:
    /// The longest a wait for the application lasts before it is called hung.
    static constexpr int kHungMs = 90000;
    /// How long a deciding control stands unchanged before it decides, in the log's milliseconds.
    static constexpr int kSettleMs = int(DecisionSettle::kSettleSeconds * 1000);

    /// Starts the desktop with `tools` installed; call from SetUp and return when the test was
    /// skipped or failed.
    void startDecisionDesktop(std::initializer_list<const char*> tools = {"xdotool"})
    {
        startDesktop(tools,
                     "{\"welcomeSeen\": true, \"collapseOnLeave\": false, \"autoConfigureAgents\": false,"
                     " \"undoSeconds\": 0, \"soundEnabled\": false}\n");
        if (IsSkipped() || HasFatalFailure())
            return;
        m_env.insert(QStringLiteral("CORVELLE_TEST_LOG_GEOMETRY"), QStringLiteral("1"));
    }

    /// Starts the application in `m_env`: its panel window once it shows and its socket is up,
    /// or empty when it did not within `timeoutMs`.
    QString startPanel(int timeoutMs = kHungMs)
    {
        m_app = startApp(QStringLiteral(CORVELLE_MACOS_DIR "/Corvelle"), {}, m_env);
        if (!m_app)
            return {};
        const QString panel = panelWindow(timeoutMs);
        if (panel.isEmpty() || !XDesktop::waitFor([&] { return QFileInfo::exists(path("corvelle.sock")); }, timeoutMs))
            return {};
        return panel;
    }

    /// Everything the application wrote to standard error so far.
    QString log()
    {
        m_log += appErrors();
        return m_log;
    }

    /// The panel held open for ten minutes, whatever it shows.
    void holdOpen(const QString& panel)
    {
        ASSERT_EQ(client({QStringLiteral("open"), QStringLiteral("--detail"), QStringLiteral("600")}), 0);
        ASSERT_TRUE(XDesktop::waitFor([&] { return geometry(panel).height() > 50; }, kHungMs)) << log().toStdString();
    }

    void pointAt(const QPoint& at)
    {
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    }
    void click()
    {
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }
    /// Where the pointer is and over which window, beside the panel window's place: for a click
    /// that no control took, whether it went where it was aimed and what lay there.
    QString pointerReport(const QString& panel) const
    {
        const QRect frame = geometry(panel);
        return QStringLiteral("pointer %1; panel window %2 at %3,%4 %5x%6")
            .arg(xdotool({QStringLiteral("getmouselocation")}), panel)
            .arg(frame.x())
            .arg(frame.y())
            .arg(frame.width())
            .arg(frame.height());
    }

    /// What the application's decision gate did with a press on a deciding control, or with a
    /// control asked to act (its click once released, its key).
    struct Judged
    {
        bool taken = false;
        /// How long the control had stood unchanged then; -1 when it was not shown.
        int stoodMs = -1;
        /// The control, by its name.
        QString control;
        /// Whether it came inside the control's wait, so that taking it would have been wrong.
        bool early() const
        {
            return stoodMs >= 0 && stoodMs < kSettleMs;
        }
    };
    /// The first `how` ("press" or "act") on a control named one of `controls` the log holds
    /// after position `from`, once it is there; none when the application never said (a hang).
    std::optional<Judged> judgedAfter(qsizetype from, const char* how, const QStringList& controls)
    {
        QStringList names;
        for (const QString& control : controls)
            names << QRegularExpression::escape(control);
        const QRegularExpression line(QStringLiteral("Corvelle: %1 on \"(%2)\" (taken|refused), stood (-?\\d+) ms")
                                          .arg(QLatin1String(how), names.join(QLatin1Char('|'))));
        std::optional<Judged> found;
        XDesktop::waitFor(
            [&] {
                const auto match = line.match(log(), from);
                if (match.hasMatch())
                    found = Judged{
                        match.captured(2) == QLatin1String("taken"), match.captured(3).toInt(), match.captured(1)};
                return found.has_value();
            },
            kHungMs);
        return found;
    }

    QProcess* m_app = nullptr;
    QString m_log;
};

} // namespace corvelle::testing
