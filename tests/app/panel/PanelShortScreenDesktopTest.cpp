// The built application on a short screen under a desktop bar, in each interface style and at
// large text: the expanded panel with many sessions, a session's reply field open and a timeline
// full of rows keeps every list inside the panel, never runs its footer over the list's rows and
// shows the reply field and the row that holds it whole.
#include "app/panel/NotchWindowPresenter.h"
#include "core/protocol/CVInbound.h"
#include "core/protocol/IPCClient.h"
#include "support/AppDesktopTest.h"
#include "support/PrivateTmux.h"
#include "support/StrutBar.h"
#include "support/XDesktop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using corvelle::NotchWindowPresenter;
using corvelle::testing::describe;
using corvelle::testing::StrutBar;
using corvelle::testing::XDesktop;

namespace
{

const QString kApp = QStringLiteral(CORVELLE_MACOS_DIR "/Corvelle");
constexpr int kTopBar = 28;
constexpr int kSessions = 8;
constexpr int kTimelineRows = 16;

struct Case
{
    const char* name;
    int width;
    int height;
    const char* style;
    double textScale;
};

/// What the panel last wrote about its lists, in its window's coordinates.
struct Parts
{
    QRect panel;
    std::vector<QRect> lists;
    std::vector<QRect> rows;
    std::vector<QRect> replyButtons;
    std::vector<QRect> timelineButtons;
    std::optional<QRect> footer;
    std::optional<QRect> reply;
    QString text;
};

class PanelShortScreenDesktopTest : public corvelle::testing::AppDesktopTest, public ::testing::WithParamInterface<Case>
{
protected:
    void SetUp() override
    {
        const Case& c = GetParam();
        const QByteArray settings = QStringLiteral("{\"welcomeSeen\": true, \"interfaceStyle\": \"%1\", "
                                                   "\"contentScale\": %2}\n")
                                        .arg(QLatin1String(c.style))
                                        .arg(c.textScale)
                                        .toUtf8();
        startDesktop({"xdotool", "xwininfo", "tmux"}, settings, c.width, c.height);
        if (IsSkipped() || HasFatalFailure())
            return;
        // The panel writes where its lists, rows, footer and reply field lie to standard error.
        m_env.insert(QStringLiteral("CORVELLE_TEST_LOG_GEOMETRY"), QStringLiteral("1"));
        ASSERT_TRUE(m_bar.connect(m_desktop.display()));
        m_workArea = QRect(0, kTopBar, c.width, c.height - kTopBar);
        m_bar.show(StrutBar::Edge::top, kTopBar);
        ASSERT_TRUE(XDesktop::waitFor([&] { return m_bar.publishedWorkArea() == m_workArea; }, 20000))
            << "work area " << describe(m_bar.publishedWorkArea());
    }

    bool send(const corvelle::CVInbound& message)
    {
        return corvelle::IPCClient::sendRaw(corvelle::encodeInbound(message),
                                            m_env.value(QStringLiteral("CORVELLE_SOCKET")).toStdString(),
                                            5,
                                            false)
            .has_value();
    }

    /// A project folder that is there, as a session's folder is for its row to offer a reply.
    std::string folder(const QString& name)
    {
        const QString made = path("home") + QLatin1Char('/') + name;
        QDir().mkpath(made);
        return made.toStdString();
    }

    /// What the panel last said of its parts, for a failure's message.
    std::string lastParts()
    {
        parts();
        QStringList lines;
        for (const QString& line : m_log.split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("part \"")))
                lines << line;
        return lines.mid(std::max<qsizetype>(0, lines.size() - 30)).join(QLatin1Char('\n')).toStdString();
    }

    Parts parts()
    {
        m_log += appErrors();
        Parts found;
        const qsizetype end = m_log.lastIndexOf(QLatin1String("Corvelle: parts end"));
        if (end < 0)
            return found;
        const qsizetype start = m_log.lastIndexOf(QLatin1String("Corvelle: part \"panel\""), end);
        found.text = m_log.mid(start, end - start);
        const QRegularExpression line(QStringLiteral("part \"([a-z ]+)\" at (-?\\d+),(-?\\d+) size (\\d+)x(\\d+)"));
        for (auto it = line.globalMatch(found.text); it.hasNext();) {
            const auto match = it.next();
            const QRect box(match.captured(2).toInt(),
                            match.captured(3).toInt(),
                            match.captured(4).toInt(),
                            match.captured(5).toInt());
            const QString name = match.captured(1);
            if (name == QLatin1String("panel"))
                found.panel = box;
            else if (name == QLatin1String("list"))
                found.lists.push_back(box);
            else if (name == QLatin1String("row"))
                found.rows.push_back(box);
            else if (name == QLatin1String("reply button"))
                found.replyButtons.push_back(box);
            else if (name == QLatin1String("timeline button"))
                found.timelineButtons.push_back(box);
            else if (name == QLatin1String("footer"))
                found.footer = box;
            else if (name == QLatin1String("reply"))
                found.reply = box;
        }
        return found;
    }

    /// Waits until the panel's parts hold what `ready` asks and the window stands still. A page
    /// newly shown is first laid out before its column has its width, which centres its list on
    /// the panel's left edge, half out of the window; the next pass puts it in place. A window
    /// that has grown is laid out again only after the server has resized it, and on a busy
    /// machine either pass can come seconds later (a panel of 170 pt was logged inside a window
    /// of 489 for longer than a read's pause). So a list left of the panel, or parts written for
    /// another size than the window's, are never where things stand; parts that stay so fail the
    /// wait.
    std::optional<Parts> settled(const std::function<bool(const Parts&)>& ready)
    {
        const auto placed = [this](const Parts& p) {
            return p.panel.size() == geometry(m_panel).size()
                   && std::all_of(p.lists.begin(), p.lists.end(), [](const QRect& list) { return list.x() >= 0; });
        };
        std::optional<Parts> found;
        XDesktop::waitFor(
            [&] {
                const QRect first = geometry(m_panel);
                Parts now = parts();
                QThread::msleep(300);
                const Parts later = parts();
                if (!ready(later) || !placed(later) || later.text != now.text || geometry(m_panel) != first)
                    return false;
                found = later;
                return true;
            },
            90000);
        return found;
    }

    void pointAt(const QPoint& inWindow, bool click)
    {
        const QPoint at = geometry(m_panel).topLeft() + inWindow;
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        if (click)
            xdotool({QStringLiteral("click"), QStringLiteral("1")});
    }

    /// Every list inside the panel's window and its edges; the footer and the reply field neither
    /// cover a list's rows nor leave the panel; the row that holds the reply field shows whole.
    void expectNothingRunsOver(const Parts& parts, const char* when)
    {
        SCOPED_TRACE(when);
        const QRect window(QPoint(0, 0), geometry(m_panel).size());
        EXPECT_EQ(parts.panel, window) << parts.text.toStdString();
        ASSERT_FALSE(parts.lists.empty()) << parts.text.toStdString();
        for (const QRect& list : parts.lists) {
            EXPECT_TRUE(window.contains(list)) << "list " << describe(list) << " in " << describe(window);
            EXPECT_GT(list.height(), 0) << describe(list);
            if (parts.footer) {
                EXPECT_FALSE(parts.footer->intersects(list))
                    << "the footer " << describe(*parts.footer) << " covers the list " << describe(list);
                // The last row in view ends where the list does, above the footer.
                for (const QRect& row : parts.rows) {
                    if (row.intersects(list)) {
                        EXPECT_FALSE(parts.footer->intersects(row & list))
                            << "the footer " << describe(*parts.footer) << " covers the row " << describe(row);
                    }
                }
            }
        }
        if (parts.footer) {
            EXPECT_TRUE(window.contains(*parts.footer))
                << "footer " << describe(*parts.footer) << " in " << describe(window);
        }
        if (parts.reply) {
            EXPECT_TRUE(window.contains(*parts.reply)) << "reply " << describe(*parts.reply);
            const QRect& list = parts.lists.front();
            EXPECT_TRUE(list.contains(*parts.reply))
                << "the reply field " << describe(*parts.reply) << " is cut by its list " << describe(list);
            for (const QRect& row : parts.rows) {
                if (row.contains(*parts.reply)) {
                    EXPECT_TRUE(list.contains(row))
                        << "the row " << describe(row) << " with the reply field is cut by its list " << describe(list);
                }
            }
        }
    }

    StrutBar m_bar;
    QRect m_workArea;
    QProcess* m_app = nullptr;
    QString m_panel;
    QString m_log;
};

TEST_P(PanelShortScreenDesktopTest, ListsFooterAndReplyFieldStayInsideThePanelAndApart)
{
    corvelle::testing::PrivateTmux tmux(m_dir.path().toStdString());
    const QString pane = tmux.start(QStringLiteral("agent"), QStringLiteral("stty -echo; echo ready; exec cat"));
    ASSERT_TRUE(tmux.waitForText(pane, QStringLiteral("ready")));

    m_app = startApp(kApp, {}, m_env);
    ASSERT_TRUE(m_app);
    m_panel = panelWindow();
    ASSERT_FALSE(m_panel.isEmpty()) << appErrors().toStdString();
    ASSERT_TRUE(XDesktop::waitFor([&] { return client({QStringLiteral("list")}) == 0; }, 30000));

    // Sessions working in other folders, then the one in the tmux pane, the newest, with a
    // timeline longer than its list shows.
    for (int i = 0; i < kSessions - 1; ++i) {
        auto message = corvelle::CVInbound::make(corvelle::CVMessageType::notify, "claude", "UserPromptSubmit");
        message.sessionId = "session-" + std::to_string(i);
        message.cwd = folder(QStringLiteral("project-%1").arg(i));
        message.userMessage = "Make the tests pass on the build machine";
        ASSERT_TRUE(send(message));
    }
    for (int i = 0; i < kTimelineRows; ++i) {
        auto message = corvelle::CVInbound::make(corvelle::CVMessageType::notify, "claude", "PreToolUse");
        message.sessionId = "in-tmux";
        message.cwd = folder(QStringLiteral("corvelle"));
        message.terminal = "tmux";
        message.termMeta = tmux.meta(pane);
        message.tool = "Bash";
        message.detail = "npm test -- --runInBand --testNamePattern step-" + std::to_string(i);
        ASSERT_TRUE(send(message));
    }

    // The pointer on the compact bar opens the panel with every session.
    const QRect compact = geometry(m_panel);
    xdotool({QStringLiteral("mousemove"),
             QString::number(compact.center().x()),
             QString::number(compact.y() + NotchWindowPresenter::kBarHeight / 2)});
    std::optional<Parts> list =
        settled([](const Parts& p) { return p.rows.size() >= static_cast<std::size_t>(kSessions) / 2; });
    ASSERT_TRUE(list) << lastParts();
    EXPECT_LE(geometry(m_panel).height(),
              NotchWindowPresenter::kBarHeight + NotchWindowPresenter::mostExpandedHeight(m_workArea));
    expectNothingRunsOver(*list, "the list of sessions");

    // Over the topmost row in view, its reply button shows; a click opens its reply field. The
    // panel writes its rows in the order the list keeps them, not as they are shown.
    std::optional<QRect> topRow;
    for (const QRect& row : list->rows)
        if (list->lists.front().contains(row.center()) && (!topRow || row.y() < topRow->y()))
            topRow = row;
    ASSERT_TRUE(topRow) << lastParts();
    pointAt(topRow->center(), false);
    std::optional<Parts> hovered = settled([](const Parts& p) { return !p.replyButtons.empty(); });
    ASSERT_TRUE(hovered) << lastParts();
    pointAt(hovered->replyButtons.front().center(), true);
    std::optional<Parts> replying = settled([](const Parts& p) { return p.reply.has_value(); });
    ASSERT_TRUE(replying) << lastParts();
    expectNothingRunsOver(*replying, "the reply field open");

    // Its timeline, fuller than the panel.
    ASSERT_FALSE(replying->timelineButtons.empty());
    QRect timelineButton = replying->timelineButtons.front();
    for (const QRect& button : replying->timelineButtons)
        if (button.y() < timelineButton.y())
            timelineButton = button;
    pointAt(timelineButton.center(), true);
    std::optional<Parts> timeline = settled([](const Parts& p) { return p.footer.has_value() && p.rows.size() >= 3; });
    ASSERT_TRUE(timeline) << lastParts();
    expectNothingRunsOver(*timeline, "the timeline");
    screenshot(QStringLiteral("short-screen-%1.png").arg(QLatin1String(GetParam().name)));
}

INSTANTIATE_TEST_SUITE_P(Screens,
                         PanelShortScreenDesktopTest,
                         ::testing::Values(Case{"classic_1024x600", 1024, 600, "classic", 1.0},
                                           Case{"focus_1280x600_large_text", 1280, 600, "focus", 1.6},
                                           Case{"aurora_1024x600_large_text", 1024, 600, "aurora", 1.6},
                                           Case{"studio_1280x600", 1280, 600, "studio", 1.0},
                                           Case{"classic_800x450_large_text", 800, 450, "classic", 1.6}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
