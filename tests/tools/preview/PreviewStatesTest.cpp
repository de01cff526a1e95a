// The preview tool's states draw what their fixtures say, whichever of the views' own reads,
// polls and workers finishes first.
#include "Catalog.h"
#include "PreviewRenderer.h"
#include "app/kit/KeptWindow.h"
#include "app/kit/TextLines.h"
#include "app/shell/WelcomeView.h"
#include "app/views/InterruptButton.h"
#include "platform/AppLayout.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

using namespace corvelle;

namespace
{

// The registered states and a renderer, the application's folders in a private home.
struct Previews
{
    explicit Previews(const char* name)
        : home(name)
    {
        AppLayout::setExecutableOverride(std::filesystem::path(CORVELLE_MACOS_DIR) / "Corvelle");
        qputenv("HOME", QByteArray::fromStdString(home.path().string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.path().string()));
        buildCatalog(registry);
        renderer.emplace(QString::fromStdString(home.path().string()));
    }

    corvelle::testing::ScopedTempDir home;
    PreviewRegistry registry;
    std::optional<PreviewRenderer> renderer;
};

// The texts of the labels a user sees in `root`.
QStringList shownTexts(const QWidget& root)
{
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (label->isVisibleTo(&root))
            texts << label->text();
    for (const QWidget* widget : root.findChildren<QWidget*>())
        if (const auto* label = dynamic_cast<const LinesLabel*>(widget); label && label->isVisibleTo(&root))
            texts << label->text();
    return texts;
}

// The stop buttons beside the sessions' titles in `root` that a user sees.
int shownStopButtons(const QWidget& root)
{
    const auto buttons = root.findChildren<InterruptButton*>(QStringLiteral("interruptButton"));
    return static_cast<int>(std::count_if(
        buttons.begin(), buttons.end(), [&](const QWidget* button) { return button->isVisibleTo(&root); }));
}

} // namespace

// A session's row looks up whether its folder exists on a worker and rebuilds when the answer
// comes, after the preview is built: its picture has the stop button beside a working session
// the first time it is drawn in a process, as every time after.
TEST(PreviewStatesTest, SessionRowsShowTheirControlsTheFirstTimeTheyAreDrawn)
{
    const Previews previews("cv-preview-rows");
    const PreviewRegistry& registry = previews.registry;
    const PreviewRenderer& renderer = *previews.renderer;

    struct Case
    {
        const char* view;
        const char* state;
        int stops;
    };
    // The first case is the first picture of a session in this process: nothing is known yet.
    const Case cases[] = {
        {"session-row", "working", 1},
        {"session-row", "working-hover", 1},
        // The working session and the one that waits for an answer.
        {"activity-card", "list", 2},
        {"session-row", "remote", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.view) + " " + c.state);
        const auto* view = registry.view(QString::fromLatin1(c.view));
        ASSERT_NE(view, nullptr);
        const QJsonObject* fixture = registry.state(view->name, QString::fromLatin1(c.state));
        ASSERT_NE(fixture, nullptr);
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "first picture" : "drawn again");
            QString error;
            std::unique_ptr<QWidget> widget = renderer.build(*view, *fixture, &error);
            ASSERT_TRUE(widget) << error.toStdString();
            EXPECT_EQ(shownStopButtons(*widget), c.stops);
            // What comes in after the picture changes nothing of it.
            for (int i = 0; i < 20; ++i)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            EXPECT_EQ(shownStopButtons(*widget), c.stops);
            widget->hide();
        }
    }
}

TEST(PreviewStatesTest, StatesShowTheirFixtureWhateverFinishesFirst)
{
    const Previews previews("cv-preview-states");
    const PreviewRegistry& registry = previews.registry;
    const PreviewRenderer& renderer = *previews.renderer;

    struct Case
    {
        const char* view;
        const char* state;
        QStringList shown;
        QStringList absent;
    };
    const Case cases[] = {
        // The agents are read on a file thread: the picture waits for the rows.
        {"welcome", "all-connected", {"Claude Code", "OpenCode"}, {"Looking for agent CLIs\u2026"}},
        {"welcome", "whole-page", {"Claude Code", "Codex"}, {"Looking for agent CLIs\u2026"}},
        // The view's own poll reads the fixture's track again, never an empty player.
        {"widgets-page", "paused", {"Miles Davis, John Coltrane, Cannonball Adderley"}, {"Not playing"}},
        {"widgets-page", "calendar-none", {}, {"Not playing"}},
        {"widgets-page", "command-failed-playing", {}, {"Not playing"}},
        {"widgets-page", "nothing-playing", {"Not playing"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.view) + " " + c.state);
        const auto* view = registry.view(QString::fromLatin1(c.view));
        ASSERT_NE(view, nullptr);
        const QJsonObject* fixture = registry.state(view->name, QString::fromLatin1(c.state));
        ASSERT_NE(fixture, nullptr);
        QString error;
        std::unique_ptr<QWidget> widget = renderer.build(*view, *fixture, &error);
        ASSERT_TRUE(widget) << error.toStdString();
        // What a poll that came after the picture would have changed is there already.
        for (int i = 0; i < 20; ++i)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const QStringList texts = shownTexts(*widget);
        for (const QString& text : c.shown)
            EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(text); }))
                << text.toStdString() << " in " << texts.join(" | ").toStdString();
        for (const QString& text : c.absent)
            EXPECT_FALSE(texts.contains(text)) << text.toStdString();
        widget->hide();
    }

    // The tray menu's entries are all there to use, as in the running application.
    const auto* menuView = registry.view(QStringLiteral("status-menu"));
    ASSERT_NE(menuView, nullptr);
    QString error;
    std::unique_ptr<QWidget> menu = renderer.build(*menuView, *registry.state(menuView->name, "default"), &error);
    ASSERT_TRUE(menu) << error.toStdString();
    const auto actions = menu->actions();
    const auto settings = std::find_if(
        actions.begin(), actions.end(), [](const QAction* action) { return action->text().startsWith("Settings"); });
    ASSERT_NE(settings, actions.end());
    EXPECT_TRUE((*settings)->isEnabled());
}

// The guide's states grow with the text as the window does: the whole page shows all of it at
// every text scale, the others are the window's size on the desktop, which scrolls inside.
TEST(PreviewStatesTest, WelcomeStatesFollowTheTextScale)
{
    const Previews previews("cv-preview-welcome");
    const PreviewRegistry& registry = previews.registry;
    const PreviewRenderer& renderer = *previews.renderer;
    const auto* view = registry.view(QStringLiteral("welcome"));
    ASSERT_NE(view, nullptr);

    struct Case
    {
        const char* state;
        bool wholePage;
    };
    const Case cases[] = {
        {"whole-page", true},
        {"no-agents", false},
        {"all-connected", false},
        {"window", false},
    };
    for (const Case& c : cases) {
        for (const double textScale : {1.0, 1.6}) {
            SCOPED_TRACE(std::string(c.state) + " at text scale " + std::to_string(textScale));
            const QJsonObject* state = registry.state(view->name, QString::fromLatin1(c.state));
            ASSERT_NE(state, nullptr);
            const QJsonObject fixture = PreviewRenderer::withLook(*state, QString(), textScale);
            QString error;
            std::unique_ptr<QWidget> widget = renderer.build(*view, fixture, &error);
            ASSERT_TRUE(widget) << error.toStdString();
            // The window's size at the text scale the renderer has just set.
            const QSize window = WelcomeView::scaledSize();
            const auto* scroll = widget->findChild<QScrollArea*>();
            ASSERT_NE(scroll, nullptr);
            if (c.wholePage) {
                EXPECT_EQ(widget->width(), window.width());
                EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0)
                    << "the page scrolls at " << widget->width() << "x" << widget->height();
            } else {
                EXPECT_EQ(widget->size(), fittedWindowSize(window, PreviewRegistry::desktopArea(fixture)));
            }
            widget->hide();
        }
    }
}

namespace
{

/// How many pixels of the two pictures differ clearly; every pixel when their sizes differ.
qint64 differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return qint64(std::max(a.width(), b.width())) * std::max(a.height(), b.height());
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0;
    for (int y = 0; y < left.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(left.constScanLine(y));
        const auto* q = reinterpret_cast<const QRgb*>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x)
            if (std::max({std::abs(qRed(p[x]) - qRed(q[x])),
                          std::abs(qGreen(p[x]) - qGreen(q[x])),
                          std::abs(qBlue(p[x]) - qBlue(q[x]))})
                > 24)
                ++differing;
    }
    return differing;
}

/// The key of its fixture that a state's name claims makes it what it is: "screen" for a short
/// or small screen, "scroll" for a scrolled state; empty for a state that claims neither.
QString claimedKey(const QString& state)
{
    if (state.contains(QLatin1String("-scrolled")) || state.endsWith(QLatin1String("scrolled")))
        return QStringLiteral("scroll");
    if (state.contains(QLatin1String("short-screen")) || state.contains(QLatin1String("small-screen")))
        return QStringLiteral("screen");
    return {};
}

/// Why a state does not show what its name claims at `textScale`: the picture of its fixture
/// and the picture of the same fixture without the claimed key are (nearly) the same, or the
/// fixture has no such key. Empty when the claim holds.
QString claimFails(const PreviewRenderer& renderer,
                   const PreviewRegistry::View& view,
                   const QString& state,
                   const QJsonObject& fixture,
                   double textScale)
{
    const QString key = claimedKey(state);
    const QString name = QStringLiteral("%1 --state %2 at text scale %3").arg(view.name, state).arg(textScale);
    if (!fixture.contains(key))
        return QStringLiteral("%1: its name claims a %2 its fixture does not hold").arg(name, key);
    QJsonObject plain = fixture;
    plain.remove(key);
    QString error;
    const auto claimed = renderer.render(view, PreviewRenderer::withLook(fixture, QString(), textScale), 1, &error);
    const auto without = renderer.render(view, PreviewRenderer::withLook(plain, QString(), textScale), 1, &error);
    if (!claimed || !without)
        return QStringLiteral("%1: %2").arg(name, error);
    // More than a stray pixel or two: a fade drawn a little otherwise is not a scroll.
    const qint64 differing = differingPixels(*claimed, *without);
    if (differing * 200 < qint64(claimed->width()) * claimed->height())
        return QStringLiteral("%1: draws %2 pixels otherwise than without its \"%3\" of %4×%5: it shows no %3")
            .arg(name)
            .arg(differing)
            .arg(key)
            .arg(claimed->width())
            .arg(claimed->height());
    return {};
}

} // namespace

// A state whose name claims a short screen or a scroll looks so: without its screen or its
// scroll the same fixture draws a clearly other picture, at the usual text size and at the largest.
TEST(PreviewStatesTest, StatesThatClaimAShortScreenOrAScrollDifferFromTheirPlainState)
{
    const Previews previews("cv-preview-claims");
    const PreviewRegistry& registry = previews.registry;
    const PreviewRenderer& renderer = *previews.renderer;

    // The check sees a claim that does not hold: a scroll of a pane with nothing to scroll, and a
    // short screen the panel does not need.
    const auto* settings = registry.view(QStringLiteral("settings-window"));
    const auto* panel = registry.view(QStringLiteral("panel-expanded"));
    ASSERT_NE(settings, nullptr);
    ASSERT_NE(panel, nullptr);
    EXPECT_NE(claimFails(renderer,
                         *settings,
                         QStringLiteral("about-scrolled-middle"),
                         QJsonObject{{"pane", "About"}, {"scroll", "middle"}},
                         1.0),
              QString());
    EXPECT_NE(claimFails(renderer,
                         *panel,
                         QStringLiteral("single-short-screen"),
                         QJsonObject{{"working", 1}, {"screen", QJsonObject{{"width", 800}, {"height", 450}}}},
                         1.0),
              QString());

    QStringList findings;
    int claims = 0;
    for (const auto& view : registry.views()) {
        for (const auto& state : view.states) {
            if (claimedKey(state.name).isEmpty())
                continue;
            ++claims;
            // A state that pins its text scale draws the same at both.
            const bool pinned =
                state.fixture.value(QStringLiteral("settings")).toObject().contains(QStringLiteral("contentScale"));
            for (const double textScale : pinned ? std::vector<double>{1.0} : std::vector<double>{1.0, 1.6})
                if (const QString fault = claimFails(renderer, view, state.name, state.fixture, textScale);
                    !fault.isEmpty())
                    findings << fault;
        }
    }
    EXPECT_GT(claims, 0);
    EXPECT_TRUE(findings.isEmpty()) << findings.join('\n').toStdString();
}
