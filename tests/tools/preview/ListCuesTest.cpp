// The panel's lists say what they hold past their edge, a question's options take the room the
// screen has before they scroll, and the away digest counts what the list below it shows: on the
// states the preview tool draws, in every style.
#include "Catalog.h"
#include "PreviewRenderer.h"
#include "app/kit/ListScrollArea.h"
#include "app/kit/ScrollCue.h"
#include "app/views/SessionRow.h"
#include "platform/AppLayout.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScrollBar>

#include <memory>

using namespace corvelle;

namespace
{

class ListCues : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AppLayout::setExecutableOverride(std::filesystem::path(CORVELLE_MACOS_DIR) / "Corvelle");
        qputenv("HOME", QByteArray::fromStdString(m_home.path().string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(m_home.path().string()));
        buildCatalog(m_registry);
    }

    std::unique_ptr<QWidget> build(const char* state, const QString& style, double textScale)
    {
        const PreviewRegistry::View* view = m_registry.view(QStringLiteral("panel-expanded"));
        const QJsonObject* fixture = view ? m_registry.state(view->name, QString::fromLatin1(state)) : nullptr;
        if (!fixture)
            return nullptr;
        const PreviewRenderer renderer(QString::fromStdString(m_home.path().string()));
        QString error;
        auto widget = renderer.build(*view, PreviewRenderer::withLook(*fixture, style, textScale), &error);
        EXPECT_TRUE(widget) << error.toStdString();
        return widget;
    }

    corvelle::testing::ScopedTempDir m_home{"cv-list-cues"};
    PreviewRegistry m_registry;
};

const QStringList kStyles{
    QStringLiteral("classic"), QStringLiteral("focus"), QStringLiteral("aurora"), QStringLiteral("studio")};

} // namespace

TEST_F(ListCues, ASessionListNamesTheSessionsPastItsEdge)
{
    for (const QString& style : kStyles) {
        SCOPED_TRACE(style.toStdString());
        std::unique_ptr<QWidget> panel = build("list-eleven", style, 1.0);
        ASSERT_TRUE(panel);
        ListScrollArea* list = nullptr;
        for (QWidget* widget : panel->findChildren<QWidget*>())
            if (auto* area = dynamic_cast<ListScrollArea*>(widget); area && area->isVisible())
                list = area;
        ASSERT_NE(list, nullptr);
        ASSERT_GT(list->verticalScrollBar()->maximum(), 0) << "eleven sessions are more than the list shows";
        // The rows wholly in view above the words; the rest of the eleven, made yet or not, are
        // named.
        const QWidget* viewport = list->viewport();
        const int shownBottom = ScrollCue::shownBottom(list);
        ASSERT_LT(shownBottom, viewport->height()) << "the words cover the bottom of the list";
        int whole = 0;
        for (const SessionRow* row : list->findChildren<SessionRow*>()) {
            if (!row->isVisibleTo(list))
                continue;
            const QRect at(row->mapTo(viewport, QPoint(0, 0)), row->size());
            if (at.top() >= 0 && at.bottom() < shownBottom)
                ++whole;
        }
        ASSERT_GT(whole, 0);
        EXPECT_EQ(ScrollCue::wordsBelow(list), QStringLiteral("%1 more sessions").arg(11 - whole));
        panel->hide();
    }
}

TEST_F(ListCues, QuestionsTakeTheRoomTheScreenHasBeforeTheyScroll)
{
    for (const QString& style : kStyles) {
        for (const double scale : {1.0, 1.6}) {
            SCOPED_TRACE(QStringLiteral("%1, text scale %2").arg(style).arg(scale).toStdString());
            // On a laptop's screen two questions of three options fit, at the usual text size and
            // at the largest: nothing is hidden under a cap the screen has room for.
            std::unique_ptr<QWidget> panel = build("questions", style, scale);
            ASSERT_TRUE(panel);
            auto* scroll = panel->findChild<QAbstractScrollArea*>(QStringLiteral("questionScroll"));
            ASSERT_NE(scroll, nullptr);
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
            EXPECT_EQ(ScrollCue::wordsBelow(scroll).toStdString(), "");
            panel->hide();

            // On a short screen they scroll, and the edge says what is below it.
            panel = build("questions-short-screen", style, scale);
            ASSERT_TRUE(panel);
            scroll = panel->findChild<QAbstractScrollArea*>(QStringLiteral("questionScroll"));
            ASSERT_NE(scroll, nullptr);
            ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
            static const QRegularExpression words(
                QStringLiteral("^[1-9][0-9]* more (option|question)s?( and [1-9][0-9]* more questions?)? below$"));
            EXPECT_TRUE(words.match(ScrollCue::wordsBelow(scroll)).hasMatch())
                << ScrollCue::wordsBelow(scroll).toStdString();
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            EXPECT_EQ(ScrollCue::wordsBelow(scroll), QString()) << "nothing below once scrolled to the end";
            panel->hide();
        }
    }
}

TEST_F(ListCues, TheAwayDigestCountsTheFinishedSessionsTheListShows)
{
    static const QRegularExpression finishedCount(QStringLiteral("^While you were away: ([0-9]+) finished"));
    // The classic card shows only its foremost session until hovered; the styled boards list all.
    for (const QString& style : kStyles.mid(1)) {
        for (const double scale : {1.0, 1.6}) {
            SCOPED_TRACE(QStringLiteral("%1, text scale %2").arg(style).arg(scale).toStdString());
            std::unique_ptr<QWidget> panel = build("digest", style, scale);
            ASSERT_TRUE(panel);
            int counted = -1;
            for (const QLabel* label : panel->findChildren<QLabel*>())
                if (const auto match = finishedCount.match(label->text());
                    match.hasMatch() && label->isVisibleTo(panel.get()))
                    counted = match.captured(1).toInt();
            ASSERT_GT(counted, 0) << "the digest names the sessions that finished while the user was away";
            int listed = 0;
            for (const SessionRow* row : panel->findChildren<SessionRow*>())
                if (row->isVisibleTo(panel.get())
                    && (row->session().event == "Stop" || row->session().event == "StopFailure"))
                    ++listed;
            EXPECT_EQ(listed, counted);
            panel->hide();
        }
    }
}
