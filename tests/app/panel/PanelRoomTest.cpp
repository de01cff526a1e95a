// The expanded panel's list of sessions takes the room it has: at large text it shows as many
// rows as at the default size before it scrolls, and on a short screen it grows until the panel
// reaches the most of the screen it may take, then says in words how many sessions it cut.
#include "app/kit/CVFont.h"
#include "app/kit/ListScrollArea.h"
#include "app/kit/ScrollCue.h"
#include "app/panel/NotchWindowPresenter.h"
#include "app/panel/PanelState.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/EventStore.h"
#include "app/views/ExpandedContent.h"
#include "app/views/SessionRow.h"
#include "core/base/Dates.h"
#include "core/protocol/CVPaths.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QRegularExpression>

#include <filesystem>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

constexpr int kSessions = 7;

/// What the panel shows of its list once it stands still.
struct Shown
{
    int windowHeight = 0;
    int listHeight = 0;
    int rows = 0;
    int rowsInView = 0;
    QString words;
};

class PanelRoom
{
public:
    PanelRoom(const char* style, double textScale)
    {
        std::filesystem::create_directories(CVPaths::data());
        CVSettings::d().set(QStringLiteral("interfaceStyle"), QString::fromLatin1(style));
        CVSettings::d().set(QStringLiteral("contentScale"), textScale);
        auto options = EventStore::Options::standard();
        options.startTimers = false;
        m_store = std::make_unique<EventStore>(m_clock, options);
        for (int i = 0; i < kSessions; ++i) {
            auto message = CVInbound::make(CVMessageType::notify, "claude", "UserPromptSubmit");
            message.sessionId = "session-" + std::to_string(i);
            message.cwd = "/work/project-" + std::to_string(i);
            message.userMessage = "Make the tests pass on the build machine";
            m_store->updateSession(message);
        }
        // The pointer is over the panel: the list of every session.
        m_panel.setHovering(true);
        m_presenter = std::make_unique<NotchWindowPresenter>(
            PanelContent::standard(*m_store, m_panel, nullptr, nullptr, {}, nullptr));
        m_presenter->setTransitions(PanelTransitions{});
    }

    ~PanelRoom()
    {
        m_presenter.reset();
        m_store.reset();
    }

    /// Expands on `screen` and reads the list once the panel has built every row and its
    /// heights and words have stayed the same over a run of turns of the event loop.
    std::optional<Shown> expandOn(const ScreenInfo& screen)
    {
        m_presenter->expand(screen);
        std::optional<Shown> last;
        std::optional<Shown> settled;
        int sameTurns = 0;
        spinUntil(
            [&] {
                const std::optional<Shown> now = read();
                const bool same = now && last && now->windowHeight == last->windowHeight
                                  && now->listHeight == last->listHeight && now->words == last->words;
                sameTurns = same && now->rows == kSessions ? sameTurns + 1 : 0;
                last = now;
                if (sameTurns >= 20)
                    settled = now;
                return settled.has_value();
            },
            std::chrono::seconds(20));
        return settled;
    }

private:
    std::optional<Shown> read() const
    {
        QWidget* window = m_presenter->window();
        auto* content = window ? window->findChild<ExpandedContent*>() : nullptr;
        if (!content)
            return std::nullopt;
        const ListScrollArea* list = nullptr;
        for (const ListScrollArea* candidate : content->findChildren<ListScrollArea*>())
            if (candidate->isVisibleTo(window) && candidate->height() > 0)
                list = candidate;
        if (!list)
            return std::nullopt;
        Shown shown;
        shown.windowHeight = window->height();
        shown.listHeight = list->height();
        // Counted from where the rows lie, not from the cue's own count: a row is in view when
        // the window shows it whole, inside the list's viewport and the window's edges and above
        // the solid band the words are written on (a line of their font and 2 pt above and below).
        const QWidget* viewport = list->viewport();
        QRect seen = QRect(viewport->mapTo(window, QPoint(0, 0)), viewport->size()) & window->rect();
        if (!ScrollCue::wordsBelow(list).isEmpty())
            seen.setBottom(seen.bottom() - (QFontMetrics(CVFont::ui(10, QFont::Medium), viewport).height() + 4));
        for (const QWidget* item : list->widget()->findChildren<QWidget*>()) {
            if (!ScrollCue::isItem(item) || !item->isVisibleTo(list->widget()))
                continue;
            ++shown.rows;
            if (seen.contains(QRect(item->mapTo(window, QPoint(0, 0)), item->size())))
                ++shown.rowsInView;
        }
        shown.words = ScrollCue::wordsBelow(list);
        return shown;
    }

    TempHome m_home;
    RecordingSound m_sound;
    ManualScheduler m_clock{nowUnix()};
    std::unique_ptr<EventStore> m_store;
    PanelState m_panel;
    std::unique_ptr<NotchWindowPresenter> m_presenter;
};

std::string describe(const Shown& shown)
{
    return "window " + std::to_string(shown.windowHeight) + ", list " + std::to_string(shown.listHeight) + ", "
           + std::to_string(shown.rowsInView) + " of " + std::to_string(shown.rows) + " rows in view, words \""
           + shown.words.toStdString() + "\"";
}

const char* const kStyles[] = {"classic", "focus", "aurora", "studio"};

// On a laptop screen the list has no cap of its own: every session shows at the default size, and
// large text, with taller rows, shows them all too or as many as the most of the screen the panel
// may take holds, never fewer for a cap that leaves the screen unused.
TEST(PanelRoomTest, LargeTextShowsAsManyRowsBeforeTheListScrolls)
{
    const ScreenInfo tall{QStringLiteral("DP-1"), QRect(0, 0, 1512, 982), 0, 0};
    const int most = NotchWindowPresenter::kBarHeight + NotchWindowPresenter::mostExpandedHeight(tall.frame);
    for (const char* style : kStyles) {
        SCOPED_TRACE(style);
        std::optional<Shown> normal;
        {
            PanelRoom room(style, 1.0);
            normal = room.expandOn(tall);
        }
        ASSERT_TRUE(normal);
        PanelRoom room(style, 1.6);
        const std::optional<Shown> large = room.expandOn(tall);
        ASSERT_TRUE(large);
        SCOPED_TRACE("text scale 1: " + describe(*normal) + "; text scale 1.6: " + describe(*large));
        EXPECT_EQ(normal->rowsInView, kSessions) << "the screen has room for every session";
        EXPECT_EQ(normal->words, QString());
        EXPECT_GE(large->rowsInView, normal->rowsInView - 1);
        if (large->rowsInView < kSessions) {
            EXPECT_EQ(large->windowHeight, most) << "cut only where the panel has taken all its room";
        }
        EXPECT_LE(large->windowHeight, most);
    }
}

// On a short screen the panel grows to the most of the screen it may take before its list cuts,
// and the cut is named in words: the sessions out of view, counted.
TEST(PanelRoomTest, OnAShortScreenTheListGrowsToThePanelsRoomAndNamesWhatItCuts)
{
    struct Case
    {
        const char* name;
        QRect frame;
        QRect workArea;
        double textScale;
    };
    const Case cases[] = {
        {"800x450, text scale 1.6", QRect(0, 0, 800, 450), QRect(), 1.6},
        {"800x450 under a 28 px bar, text scale 1.6", QRect(0, 0, 800, 450), QRect(0, 28, 800, 422), 1.6},
        {"1024x400, text scale 1.25", QRect(0, 0, 1024, 400), QRect(), 1.25},
    };
    const QRegularExpression more(QStringLiteral("^(\\d+) more sessions?$"));
    for (const Case& c : cases)
        for (const char* style : kStyles) {
            SCOPED_TRACE(std::string(c.name) + ", " + style);
            const ScreenInfo screen{QStringLiteral("DP-1"), c.frame, 0, 0, c.workArea};
            PanelRoom room(style, c.textScale);
            const std::optional<Shown> shown = room.expandOn(screen);
            ASSERT_TRUE(shown);
            SCOPED_TRACE(describe(*shown));
            EXPECT_EQ(shown->windowHeight,
                      NotchWindowPresenter::kBarHeight + NotchWindowPresenter::mostExpandedHeight(screen.usableArea()))
                << "the panel stops short of its room";
            ASSERT_LT(shown->rowsInView, kSessions);
            const QRegularExpressionMatch match = more.match(shown->words);
            ASSERT_TRUE(match.hasMatch());
            EXPECT_EQ(match.captured(1).toInt(), kSessions - shown->rowsInView);
        }
}

} // namespace
