#include "app/views/QuestionPrompt.h"

#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/MoreText.h"
#include "app/kit/ScrollCue.h"
#include "app/kit/TextLines.h"
#include "app/kit/WideButton.h"
#include "app/prefs/CVSettings.h"
#include "app/views/QuestionAnswers.h"
#include "support/AppTestSupport.h"
#include "support/LinearTime.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace corvelle
{
namespace
{

using Answers = std::vector<std::string>;

// `count` options "option 0", "option 1", … with a description each.
CVQuestion manyOptions(std::size_t count, bool multi = false)
{
    CVQuestion q{"Which one?", std::nullopt, multi, {}};
    for (std::size_t i = 0; i < count; ++i)
        q.options.push_back({"option " + std::to_string(i), "what option " + std::to_string(i) + " does"});
    return q;
}

CVQuestion question(std::string text, bool multi, std::vector<std::string> labels)
{
    CVQuestion q{std::move(text), std::nullopt, multi, {}};
    for (auto& label : labels)
        q.options.push_back({std::move(label), std::nullopt});
    return q;
}

// The form in a shown, active window, with every submit recorded.
class QuestionPromptTest : public ::testing::Test
{
protected:
    void show(std::vector<CVQuestion> questions)
    {
        form = std::make_unique<QuestionPrompt>(std::move(questions), [this](Answers a) { submits.push_back(a); });
        form->resize(420, form->sizeHint().height());
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void click(std::size_t q, int option)
    {
        QTest::mouseClick(form->optionRows(q).at(option), Qt::LeftButton);
    }
    void type(std::size_t q, const QString& text)
    {
        QLineEdit* field = form->field(q);
        field->setFocus();
        field->clear();
        QTest::keyClicks(field, text);
    }

    testing::TempHome home;
    std::unique_ptr<QuestionPrompt> form;
    std::vector<Answers> submits;
};

} // namespace

TEST(QuestionAnswers, AnswerTextsAndCompleteness)
{
    QuestionAnswers state({question("Colours", true, {"Red", "Blue", "blue", "C,D"}), question("Why", false, {})});
    EXPECT_FALSE(state.complete());
    EXPECT_EQ(state.answer(0), "");

    EXPECT_EQ(state.tap(0, "Red"), std::nullopt);
    EXPECT_EQ(state.tap(0, "blue"), std::nullopt);
    EXPECT_EQ(state.tap(0, "Blue"), std::nullopt);
    EXPECT_EQ(state.tap(0, "C,D"), std::nullopt);
    state.setTyped(0, " \tteal \n ");
    // Code-point order (upper case first), commas not escaped, only spaces and tabs trimmed.
    EXPECT_EQ(state.answer(0), "Blue, C,D, Red, blue, teal \n");
    EXPECT_FALSE(state.complete());
    EXPECT_EQ(state.returnPressed(), std::nullopt);

    state.setTyped(1, "   ");
    EXPECT_FALSE(state.complete()) << "blank text is no answer";
    state.setTyped(1, " because ");
    EXPECT_TRUE(state.complete());
    EXPECT_EQ(state.returnPressed(), (Answers{"Blue, C,D, Red, blue, teal \n", "because"}));

    state.tap(0, "Red");
    state.tap(0, "blue");
    state.tap(0, "Blue");
    state.tap(0, "C,D");
    state.setTyped(0, "");
    EXPECT_EQ(state.answer(0), "") << "all unpicked again";
    EXPECT_FALSE(state.complete());
    EXPECT_TRUE(QuestionAnswers({}).complete());
}

TEST(QuestionAnswers, TapsAndTheAnswerButton)
{
    QuestionAnswers one({question("Pick", false, {"A", "B"})});
    EXPECT_TRUE(one.isOneTap());
    EXPECT_FALSE(one.showsAnswerButton());
    one.setTyped(0, "  ");
    EXPECT_TRUE(one.showsAnswerButton()) << "shown for spaces, but disabled";
    EXPECT_FALSE(one.complete());
    one.setTyped(0, "mine");
    EXPECT_EQ(one.tap(0, "B"), (Answers{"B"})) << "a tap submits its label alone";
    EXPECT_FALSE(one.isPicked(0, "B"));
    EXPECT_EQ(one.returnPressed(), (Answers{"mine"}));

    QuestionAnswers two({question("One", false, {"A", "B"}), question("Two", true, {"C", "A"})});
    EXPECT_TRUE(two.showsAnswerButton());
    two.tap(0, "A");
    two.tap(0, "B");
    two.tap(0, "B");
    EXPECT_EQ(two.answer(0), "B") << "single choice stays picked when tapped again";
    two.tap(1, "C");
    two.tap(1, "A");
    EXPECT_EQ(two.answers(), (Answers{"B", "A, C"}));

    const CVQuestion repeated = question("Q", false, {"x", "y", "x"});
    EXPECT_EQ(QuestionAnswers::digit(repeated, 0), 1);
    EXPECT_EQ(QuestionAnswers::digit(repeated, 1), 2);
    EXPECT_EQ(QuestionAnswers::digit(repeated, 2), 1);
}

TEST(QuestionKeysTest, EachOptionOfTheFormHasItsOwnKeyUpToNine)
{
    struct Case
    {
        const char* name;
        std::vector<CVQuestion> questions;
        // Per question, the badge of each option.
        std::vector<std::vector<QString>> badges;
    };
    const std::vector<Case> cases{
        {"one question", {question("A", false, {"a", "b", "c"})}, {{"Alt+1", "Alt+2", "Alt+3"}}},
        {"two questions go on from the first",
         {question("A", false, {"a", "b"}), question("B", true, {"c", "d", "e"})},
         {{"Alt+1", "Alt+2"}, {"Alt+3", "Alt+4", "Alt+5"}}},
        {"a repeated label shares its first key",
         {question("A", false, {"x", "y", "x"}), question("B", false, {"z"})},
         {{"Alt+1", "Alt+2", "Alt+1"}, {"Alt+4"}}},
        {"past nine there is no key",
         {question("A", false, {"a", "b", "c", "d"}),
          question("B", false, {"e", "f", "g", "h"}),
          question("C", false, {"i", "j"})},
         {{"Alt+1", "Alt+2", "Alt+3", "Alt+4"}, {"Alt+5", "Alt+6", "Alt+7", "Alt+8"}, {"Alt+9", ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QuestionAnswers answers(c.questions);
        for (std::size_t q = 0; q < c.badges.size(); ++q) {
            for (std::size_t o = 0; o < c.badges[q].size(); ++o) {
                SCOPED_TRACE(std::to_string(q) + "/" + std::to_string(o));
                const int key = answers.key(q, o);
                EXPECT_EQ(QuestionPrompt::keyName(key), c.badges[q][o]);
                if (key == 0)
                    continue;
                // The key leads back to the option (or the first with the same label).
                const auto found = answers.optionOfKey(key);
                ASSERT_TRUE(found);
                EXPECT_EQ(c.questions[found->first].options[found->second].label, c.questions[q].options[o].label);
                EXPECT_EQ(found->first, q);
            }
        }
        EXPECT_FALSE(answers.optionOfKey(0));
        EXPECT_FALSE(answers.optionOfKey(10));
    }
}

TEST_F(QuestionPromptTest, OneSingleChoiceSubmitsOnOneTapOrOneKey)
{
    show({question("Pick", false, {"A", "B", "C"})});
    EXPECT_FALSE(form->findChild<WideButton*>(QStringLiteral("answerButton"))->isVisible());
    click(0, 1);
    ASSERT_EQ(submits, (std::vector<Answers>{{"B"}}));

    // Super and a digit belong to the desktop: they pick nothing.
    QTest::keyClick(form.get(), Qt::Key_3, Qt::MetaModifier);
    EXPECT_EQ(submits.size(), 1u);
    QTest::keyClick(form.get(), Qt::Key_3, Qt::AltModifier);
    EXPECT_EQ(submits.back(), (Answers{"C"})) << "Alt+3 is the third option";
    EXPECT_EQ(QuestionPrompt::keyName(3), "Alt+3");

    // The Alt key also works while the text field has the keyboard.
    type(0, "   ");
    EXPECT_TRUE(form->findChild<WideButton*>(QStringLiteral("answerButton"))->isVisible());
    EXPECT_FALSE(form->findChild<WideButton*>(QStringLiteral("answerButton"))->isEnabled());
    QTest::keyClick(form->field(0), Qt::Key_Return);
    EXPECT_EQ(submits.size(), 2u) << "Return does nothing for blank text";
    QTest::keyClick(form->field(0), Qt::Key_1, Qt::AltModifier);
    EXPECT_EQ(submits.back(), (Answers{"A"}));

    type(0, " my own ");
    EXPECT_TRUE(form->findChild<WideButton*>(QStringLiteral("answerButton"))->isEnabled());
    QTest::keyClick(form->field(0), Qt::Key_Return);
    EXPECT_EQ(submits.back(), (Answers{"my own"}));
    QTest::mouseClick(form->findChild<WideButton*>(QStringLiteral("answerButton")), Qt::LeftButton);
    EXPECT_EQ(submits.back(), (Answers{"my own"}));
    EXPECT_EQ(submits.size(), 5u);
}

TEST_F(QuestionPromptTest, SeveralQuestionsSubmitOnlyWhenEachHasAnAnswer)
{
    show({question("Branch", false, {"main", "dev"}), question("Checks", true, {"lint", "test", "docs"})});
    EXPECT_TRUE(form->findChild<WideButton*>(QStringLiteral("answerButton"))->isVisible());
    EXPECT_FALSE(form->findChild<WideButton*>(QStringLiteral("answerButton"))->isEnabled());

    // The keys run on through the questions: Branch has Alt+1 and Alt+2, Checks Alt+3 to Alt+5.
    QTest::keyClick(form.get(), Qt::Key_2, Qt::AltModifier);
    EXPECT_EQ(form->state().answer(0), "dev");
    EXPECT_FALSE(form->findChild<WideButton*>(QStringLiteral("answerButton"))->isEnabled());
    QTest::keyClick(form.get(), Qt::Key_5, Qt::AltModifier);
    EXPECT_EQ(form->state().answer(0), "dev") << "a key of the second question leaves the first alone";
    click(1, 0);
    EXPECT_EQ(form->state().answer(1), "docs, lint");
    EXPECT_TRUE(submits.empty());
    ASSERT_TRUE(form->findChild<WideButton*>(QStringLiteral("answerButton"))->isEnabled());

    type(1, "and more");
    QTest::keyClick(form->field(1), Qt::Key_Return);
    QTest::mouseClick(form->findChild<WideButton*>(QStringLiteral("answerButton")), Qt::LeftButton);
    EXPECT_EQ(submits, (std::vector<Answers>{{"dev", "docs, lint, and more"}, {"dev", "docs, lint, and more"}}));

    form->setDecisionsAllowed(false);
    click(0, 0);
    QTest::keyClick(form.get(), Qt::Key_1, Qt::AltModifier);
    QTest::mouseClick(form->findChild<WideButton*>(QStringLiteral("answerButton")), Qt::LeftButton);
    EXPECT_FALSE(form->field(0)->isEnabled());
    EXPECT_EQ(submits.size(), 2u) << "nothing is picked or sent while decisions are not allowed";
    EXPECT_EQ(form->state().answer(0), "dev");
}

TEST_F(QuestionPromptTest, ElevenOptionsHaveKeysForTheFirstNineOnly)
{
    std::vector<std::string> labels;
    for (int i = 1; i <= 11; ++i)
        labels.push_back("o" + std::to_string(i));
    show({question("Many", true, labels)});
    EXPECT_EQ(form->optionRows(0).size(), 11);
    QTest::keyClick(form.get(), Qt::Key_9, Qt::AltModifier);
    EXPECT_EQ(form->state().answer(0), "o9");
    form->pressDigit(10);
    QTest::keyClick(form.get(), Qt::Key_0, Qt::AltModifier);
    EXPECT_EQ(form->state().answer(0), "o9") << "there is no key for the tenth option";
    click(0, 10);
    EXPECT_EQ(form->state().answer(0), "o11, o9");
}

TEST(QuestionRoomTest, OptionsTakeTheRoomTheyHaveAndNameWhatTheEdgeHides)
{
    // Descriptions long enough to wrap at a label's natural width, but not at the panel's.
    const auto options = [](int count) {
        CVQuestion q{"Which of these should the agent try first?", std::nullopt, true, {}};
        for (int i = 1; i <= count; ++i)
            q.options.push_back({"Option " + std::to_string(i),
                                 std::string("A description that runs long, as agents write them, to say why")});
        return q;
    };
    struct Case
    {
        const char* name;
        double scale;
        int options;
        int room; // what the panel leaves the form on the screen
        bool fits;
        std::size_t questions = 1;
    };
    // 785 is what a 1512x982 screen leaves the panel; 337 what an 800x450 one does under a bar.
    const Case cases[] = {
        {"three at 1, laptop", 1.0, 3, 785, true},
        {"three at 1.6, laptop", 1.6, 3, 785, true},
        {"three at 1.6, short screen", 1.6, 3, 337, false},
        {"twenty-four at 1, laptop", 1.0, 24, 785, false},
        {"twenty-four at 1.6, laptop", 1.6, 24, 785, false},
        {"twenty-four at 1.6, short screen", 1.6, 24, 337, false},
        // The second question wholly past the edge: named as a question, after what the edge
        // hides of the first.
        {"two of three at 1.6, short screen", 1.6, 3, 337, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempHome home;
        CVSettings::d().set(QStringLiteral("contentScale"), c.scale);
        // The form in a panel-wide frame, as tall as it asks up to the room there is.
        QWidget frame;
        frame.setFixedWidth(580);
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* form = new QuestionPrompt(std::vector<CVQuestion>(c.questions, options(c.options)), {});
        layout->addWidget(form);
        frame.resize(580, std::min(frame.sizeHint().height(), c.room));
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        // What the form asks once it knows its width, as the panel fits itself again.
        frame.resize(580, std::min(frame.sizeHint().height(), c.room));
        QApplication::processEvents();

        auto* scroll = form->findChild<QScrollArea*>(QStringLiteral("questionScroll"));
        ASSERT_NE(scroll, nullptr);
        const QWidget* viewport = scroll->viewport();
        const QList<QWidget*> rows = form->optionRows(0);
        // No blank space inside the list: its rows follow one another at the layout's spacing.
        for (qsizetype i = 1; i < rows.size(); ++i)
            ASSERT_EQ(rows[i]->y() - rows[i - 1]->geometry().bottom() - 1, 5) << "gap above row " << i;

        if (c.fits) {
            EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
            EXPECT_EQ(ScrollCue::wordsBelow(scroll).toStdString(), "");
            for (const QWidget* row : rows)
                EXPECT_LE(row->mapTo(viewport, QPoint(0, row->height())).y(), viewport->height());
            continue;
        }
        // Cut: the form takes the whole room, and the words count exactly the rows (the free
        // answer's among them) that the edge and the words' foot leave out.
        EXPECT_EQ(frame.height(), c.room);
        EXPECT_EQ(form->geometry().bottom() + 1, c.room);
        const int shownBottom = ScrollCue::shownBottom(scroll);
        ASSERT_LT(shownBottom, viewport->height()) << "the words cover the list's foot";
        QList<QWidget*> items = rows;
        items.append(form->field(0)->parentWidget());
        int hidden = 0;
        for (const QWidget* item : items)
            if (item->mapTo(viewport, QPoint(0, item->height())).y() > shownBottom)
                ++hidden;
        ASSERT_GT(hidden, 0);
        QString words = moreText(hidden, QStringLiteral("option"), QStringLiteral("options"), QStringLiteral("below"));
        if (c.questions == 2) {
            const QWidget* next = form->optionRows(1).first();
            ASSERT_GT(next->mapTo(viewport, QPoint(0, 0)).y(), shownBottom) << "the second question is out of sight";
            words = moreText(hidden, QStringLiteral("option"), QStringLiteral("options"))
                    + QStringLiteral(" and 1 more question below");
        }
        EXPECT_EQ(ScrollCue::wordsBelow(scroll).toStdString(), words.toStdString());
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        EXPECT_EQ(ScrollCue::wordsBelow(scroll), QString()) << "nothing is left below at the end";
        // Scrolled to the end, the words above count what lies wholly under their band (and the
        // title pinned over it): of one question, its options; of two, the first question whole
        // once its free answer has gone too. An option of which a line can be read is not counted.
        const int shownTop = ScrollCue::shownTop(scroll);
        ASSERT_GT(shownTop, 0) << "the words cover the list's head";
        int gone = 0;
        for (const QWidget* item : items)
            if (item->mapTo(viewport, QPoint(0, item->height())).y() <= shownTop)
                ++gone;
        ASSERT_GT(gone, 0);
        if (c.questions == 1) {
            EXPECT_EQ(ScrollCue::wordsAbove(scroll).toStdString(),
                      moreText(gone, QStringLiteral("option"), QStringLiteral("options"), QStringLiteral("above"))
                          .toStdString());
        } else {
            ASSERT_LT(form->field(0)->parentWidget()->mapTo(viewport, QPoint(0, 0)).y(), shownTop);
            EXPECT_TRUE(ScrollCue::wordsAbove(scroll).endsWith(QStringLiteral("1 more question above")))
                << ScrollCue::wordsAbove(scroll).toStdString();
        }
    }
}

TEST_F(QuestionPromptTest, SeveralQuestionsCountTheirStepsAsTheCodexCardDoes)
{
    struct Case
    {
        std::size_t questions;
        QStringList counters;
    };
    const Case cases[] = {{1, {}}, {2, {"1 of 2", "2 of 2"}}, {3, {"1 of 3", "2 of 3", "3 of 3"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.questions);
        show(std::vector<CVQuestion>(c.questions, question("Which?", false, {"a", "b"})));
        static const QRegularExpression step(QStringLiteral("^[0-9]+( of |/)[0-9]+$"));
        QStringList shown;
        for (const QWidget* widget : form->findChildren<QWidget*>())
            if (const auto* label = dynamic_cast<const LinesLabel*>(widget);
                label && step.match(label->text()).hasMatch())
                shown << label->text();
        EXPECT_EQ(shown, c.counters);
    }
}

TEST(QuestionLookTest, APickedOptionStandsOutInEveryStyle)
{
    // What a colour drawn at its opacity over the panel's ground comes to.
    const auto over = [](const QColor& top, const QColor& ground) {
        const double a = top.alphaF();
        return QColor::fromRgbF(float(top.redF() * a + ground.redF() * (1 - a)),
                                float(top.greenF() * a + ground.greenF() * (1 - a)),
                                float(top.blueF() * a + ground.blueF() * (1 - a)));
    };
    const auto apart = [](const QColor& a, const QColor& b) {
        return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
    };
    for (const char* style : {"classic", "focus", "aurora", "studio"}) {
        SCOPED_TRACE(style);
        testing::TempHome home;
        CVSettings::d().set(QStringLiteral("interfaceStyle"), QString::fromLatin1(style));
        const QColor ground = CVInterfaceStyle::current().surface();
        const QuestionPrompt::OptionLook picked = QuestionPrompt::optionLook(true);
        const QuestionPrompt::OptionLook plain = QuestionPrompt::optionLook(false);
        // The edge and the key are what the eye finds first: each must differ clearly from an
        // option that is not picked, on this style's ground; the ground of the row is brighter.
        EXPECT_GE(apart(over(picked.border, ground), over(plain.border, ground)), 40);
        EXPECT_GE(apart(over(picked.badgeText, ground), over(plain.badgeText, ground)), 40);
        EXPECT_GT(over(picked.fill, ground).lightness(), over(plain.fill, ground).lightness());
        EXPECT_GT(over(picked.badgeFill, ground).lightness(), over(plain.badgeFill, ground).lightness());
        // Not by its edge alone: the row's ground is tinted apart too, and it carries a check mark.
        EXPECT_GE(apart(over(picked.fill, ground), over(plain.fill, ground)), 20);
        EXPECT_TRUE(picked.check.isValid());
        EXPECT_FALSE(plain.check.isValid());
    }
}

namespace
{

// The form in a panel-wide frame `room` points tall, shown, as the panel holds it on a screen.
struct FramedForm
{
    explicit FramedForm(std::vector<CVQuestion> questions, int room = 480)
    {
        frame.setFixedWidth(580);
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        form = new QuestionPrompt(std::move(questions), [this](Answers a) { submits.push_back(std::move(a)); });
        layout->addWidget(form);
        frame.resize(580, room);
        frame.show();
        QApplication::processEvents();
        scroll = form->findChild<QScrollArea*>(QStringLiteral("questionScroll"));
    }
    // Scrolls to the end of what is made until every batch is made: how many scrolls it took. A
    // batch is made on the turn after the scroll, and laid out on the next.
    int scrollToTheEnd()
    {
        int scrolls = 0;
        for (int unchanged = 0; unchanged < 3 && scrolls < 1000; ++scrolls) {
            const int madeBefore = made();
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            QApplication::processEvents();
            QApplication::processEvents();
            unchanged = made() == madeBefore ? unchanged + 1 : 0;
        }
        return scrolls;
    }
    int made() const
    {
        int rows = 0;
        for (std::size_t q = 0; q < form->state().questions().size(); ++q)
            rows += int(form->optionRows(q).size()) + (form->field(q) ? 1 : 0);
        return rows;
    }

    QWidget frame;
    QuestionPrompt* form = nullptr;
    QScrollArea* scroll = nullptr;
    std::vector<Answers> submits;
};

} // namespace

TEST(QuestionBatchTest, ALongListIsMadeAsItIsScrolledAndCountsWhatIsNotMadeYet)
{
    testing::TempHome home;
    struct Case
    {
        const char* name;
        std::vector<CVQuestion> questions;
        // The words below once shown, with the rows made but hidden counted in at %1.
        QString words;
    };
    const Case cases[] = {
        {"400 options", {manyOptions(400)}, QStringLiteral("%1 more options below")},
        {"100 questions", std::vector<CVQuestion>(100, question("Which?", true, {"yes", "no"})), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FramedForm shown(c.questions);
        ASSERT_NE(shown.scroll, nullptr);
        std::size_t items = 0;
        for (const CVQuestion& q : c.questions)
            items += q.options.size() + 2; // its title, its rows and its field
        // A few screens' worth is made, not the whole list.
        const int madeFirst = shown.made();
        EXPECT_GT(madeFirst, 20);
        EXPECT_LT(std::size_t(madeFirst), items / 4);
        // The words count what is made and hidden and what is not made yet alike.
        const QString words = ScrollCue::wordsBelow(shown.scroll);
        if (c.questions.size() == 1) {
            const QList<QWidget*> rows = shown.form->optionRows(0);
            const int hiddenRows = int(std::count_if(rows.begin(), rows.end(), [&](const QWidget* row) {
                return row->mapTo(shown.scroll->viewport(), QPoint(0, row->height())).y()
                       > ScrollCue::shownBottom(shown.scroll);
            }));
            const int unmade = int(c.questions[0].options.size()) - int(shown.form->optionRows(0).size()) + 1;
            EXPECT_EQ(words, c.words.arg(hiddenRows + unmade));
        } else {
            // Each question not begun yet is named whole, with those begun whose titles the edge hides.
            static const QRegularExpression named(QStringLiteral("([0-9]+) more questions below$"));
            const auto match = named.match(words);
            ASSERT_TRUE(match.hasMatch()) << words.toStdString();
            std::size_t begun = 0;
            while (begun < c.questions.size() && shown.form->field(begun))
                ++begun;
            EXPECT_GE(match.captured(1).toInt(), int(c.questions.size() - begun) - 1);
            EXPECT_LE(match.captured(1).toInt(), int(c.questions.size()));
        }

        // Scrolled, the rest comes batch by batch until the whole list is there.
        EXPECT_GT(shown.scrollToTheEnd(), 3);
        for (std::size_t q = 0; q < c.questions.size(); ++q) {
            ASSERT_EQ(std::size_t(shown.form->optionRows(q).size()), c.questions[q].options.size()) << q;
            ASSERT_NE(shown.form->field(q), nullptr) << q;
        }
        EXPECT_EQ(ScrollCue::wordsBelow(shown.scroll), QString());
        // A row made late acts as the first ones do.
        const std::size_t last = c.questions.size() - 1;
        QWidget* row = shown.form->optionRows(last).back();
        ASSERT_TRUE(row->isVisible());
        QTest::mouseClick(row, Qt::LeftButton);
        if (c.questions.size() == 1)
            EXPECT_EQ(shown.submits, (std::vector<Answers>{{"option 399"}}));
        else
            EXPECT_EQ(shown.form->state().answer(last), "no");
    }
}

TEST(QuestionBatchTest, ShowingTheFormCostsWhatItShowsNotWhatWasSent)
{
    testing::TempHome home;
    constexpr std::size_t kSmall = 250;
    struct Case
    {
        const char* name;
        std::function<std::vector<CVQuestion>(std::size_t)> make;
    };
    const Case cases[] = {
        {"options", [](std::size_t n) { return std::vector<CVQuestion>{manyOptions(n, true)}; }},
        {"questions",
         [](std::size_t n) {
             return std::vector<CVQuestion>(n, question("Which?", false, {"yes", "no"}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto small = c.make(kSmall);
        const auto large = c.make(8 * kSmall);
        // Made, laid out and drawn in its frame, as the panel shows it.
        const auto showForm = [](const std::vector<CVQuestion>& questions) {
            FramedForm shown(questions);
            shown.frame.repaint();
        };
        const auto [smallTime, largeTime] = testing::growthTimes([&] { showForm(small); }, [&] { showForm(large); });
        EXPECT_LT(largeTime, testing::kLinearGrowthLimit * smallTime + 5.0)
            << smallTime << " ms against " << largeTime << " ms";
        // Where a key is found does not walk the options either.
        const QuestionAnswers smallAnswers(small);
        const QuestionAnswers largeAnswers(large);
        const auto keys = [](const QuestionAnswers& answers) {
            int found = 0;
            for (std::size_t q = 0; q < answers.questions().size(); ++q)
                for (std::size_t o = 0; o < answers.questions()[q].options.size(); ++o)
                    found += answers.key(q, o) > 0 ? 1 : 0;
            for (int key = 1; key <= 9; ++key)
                found += answers.optionOfKey(key) ? 1 : 0;
            return found;
        };
        EXPECT_EQ(keys(largeAnswers), 18);
        const auto [smallKeys, largeKeys] =
            testing::growthTimes([&] { (void)keys(smallAnswers); }, [&] { (void)keys(largeAnswers); });
        EXPECT_LT(largeKeys, testing::kLinearGrowthLimit * smallKeys + 1.0)
            << smallKeys << " ms against " << largeKeys << " ms";
    }
}

namespace
{

// What words past an edge say, read back as counts: "3 more options and 1 more question above" is
// 3 options and 1 question; "More above" is neither.
struct Counted
{
    int options = 0;
    int questions = 0;
    bool read = false;
};

Counted readWords(const QString& words, const QString& where)
{
    static const QRegularExpression whole(
        QStringLiteral("^(?:([1-9][0-9]*) more options?(?: and ([1-9][0-9]*) more questions?)?|([1-9][0-9]*) more "
                       "questions?|More) (above|below)$"));
    Counted counted;
    const auto match = whole.match(words);
    if (!match.hasMatch() || match.captured(4) != where)
        return counted;
    counted.read = true;
    counted.options = match.captured(1).toInt();
    counted.questions = match.captured(2).toInt() + match.captured(3).toInt();
    return counted;
}

} // namespace

// Read to its end, a list of n or of 8n options keeps the same few rows shown and costs the same
// to scroll: the rows far from the view lie hidden with their room kept, still counted in the
// words, and the rows that carry keys stay shown wherever it is scrolled.
TEST(QuestionBatchTest, ScrollingALongListCostsWhatIsNearTheViewNotWhatWasMade)
{
    testing::TempHome home;
    constexpr std::size_t kSmall = 250;
    FramedForm small({manyOptions(kSmall, true)});
    FramedForm large({manyOptions(8 * kSmall, true)});
    for (FramedForm* shown : {&small, &large})
        shown->scrollToTheEnd();
    const auto shownRows = [](const FramedForm& shown) {
        const QList<QWidget*> rows = shown.form->optionRows(0);
        return int(std::count_if(rows.begin(), rows.end(), [](const QWidget* row) { return row->isVisible(); }));
    };
    for (FramedForm* shown : {&small, &large}) {
        const std::size_t options = shown->form->state().questions()[0].options.size();
        SCOPED_TRACE(std::to_string(options) + " options");
        const QList<QWidget*> rows = shown->form->optionRows(0);
        ASSERT_EQ(std::size_t(rows.size()), options);
        EXPECT_LT(shownRows(*shown), 4 * int(QuestionPrompt::kItemBatch)) << "far more is shown than is near the view";
        EXPECT_TRUE(rows.front()->isVisible()) << "the first rows carry the keys";
        // What is read and what the words say add up, at the end and back at the top.
        QScrollBar* bar = shown->scroll->verticalScrollBar();
        for (const int value : {bar->maximum(), bar->minimum()}) {
            bar->setValue(value);
            QApplication::processEvents();
            const QWidget* viewport = shown->scroll->viewport();
            const int top = ScrollCue::shownTop(shown->scroll);
            const int bottom = ScrollCue::shownBottom(shown->scroll);
            const auto read = [&](const QWidget* item) {
                const int y = item->mapTo(viewport, QPoint(0, 0)).y();
                return item->isVisible() && y + item->height() > top && y < bottom;
            };
            const int readRows = int(std::count_if(rows.begin(), rows.end(), read));
            ASSERT_GT(readRows, 0);
            const Counted above = readWords(ScrollCue::wordsAbove(shown->scroll), QStringLiteral("above"));
            const Counted below = readWords(ScrollCue::wordsBelow(shown->scroll), QStringLiteral("below"));
            const int field = read(shown->form->field(0)->parentWidget()) ? 1 : 0;
            EXPECT_EQ(above.options + readRows + field + below.options, int(options) + 1)
                << ScrollCue::wordsAbove(shown->scroll).toStdString() << " / " << readRows << " rows read / "
                << ScrollCue::wordsBelow(shown->scroll).toStdString();
        }
        bar->setValue(bar->maximum() / 2);
        QApplication::processEvents();
    }
    EXPECT_LE(shownRows(large), shownRows(small) + int(QuestionPrompt::kItemBatch));

    // A turn of the wheel each way, in the middle of the list, drawn.
    const auto turn = [](FramedForm& shown) {
        QScrollBar* bar = shown.scroll->verticalScrollBar();
        const int from = bar->value();
        for (const int step : {60, -60}) {
            bar->setValue(from + step);
            shown.frame.repaint();
        }
    };
    const auto [smallTime, largeTime] = testing::growthTimes([&] { turn(small); }, [&] { turn(large); });
    // Work that follows what was made would take about 8 times as long.
    EXPECT_LT(largeTime, 3.0 * smallTime + 1.0) << smallTime << " ms against " << largeTime << " ms";
}

TEST(QuestionPinTest, TheQuestionInViewKeepsItsTitleOverItsOptionsAndTheWordsAddUp)
{
    // Three questions of n and of 8n described options, on a short screen and a laptop's: scrolled
    // through a few points at a time, then to the middle and the end.
    const auto questions = [](int options) {
        const char* titles[] = {
            "First: which runner should the tests use?",
            // Longer than the two lines a pinned title keeps at the largest text.
            "Second: where should the tests live, beside the code they test or in a folder of their own that "
            "mirrors the sources, and should fixtures be shared between them or kept with each test?",
            "Third: which checks should run before each commit?",
        };
        std::vector<CVQuestion> list;
        for (const char* title : titles) {
            CVQuestion q{title, std::nullopt, true, {}};
            for (int i = 1; i <= options; ++i)
                q.options.push_back(
                    {"Option " + std::to_string(i), std::string("A description that runs long, as agents write them")});
            list.push_back(q);
        }
        return list;
    };
    struct Case
    {
        const char* name;
        double scale;
        int options;
        int room;
    };
    const Case cases[] = {
        {"3 options at 1, short screen", 1.0, 3, 337},
        {"3 options at 1.6, short screen", 1.6, 3, 337},
        // A list hardly taller than two options: the bands over its edges cannot reach over every
        // option they cut, and an option of which lines can be read is counted with neither.
        {"3 options at 1.6, a list of two options' height", 1.6, 3, 190},
        {"24 options at 1, laptop", 1.0, 24, 785},
        {"24 options at 1.6, short screen", 1.6, 24, 337},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempHome home;
        CVSettings::d().set(QStringLiteral("contentScale"), c.scale);
        const std::vector<CVQuestion> list = questions(c.options);
        FramedForm shown(list, c.room);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.frame));
        QApplication::processEvents();
        QScrollArea* scroll = shown.scroll;
        ASSERT_NE(scroll, nullptr);
        const QWidget* viewport = scroll->viewport();
        const auto* pin = shown.form->findChild<QWidget*>(QStringLiteral("pinnedQuestion"));
        const auto* pinned =
            dynamic_cast<const LinesLabel*>(shown.form->findChild<QWidget*>(QStringLiteral("pinnedTitle")));
        ASSERT_NE(pin, nullptr);
        ASSERT_NE(pinned, nullptr);
        // The labels inside `parent` (they have no meta-object of their own to find them by).
        const auto labels = [](const QWidget* parent) {
            std::vector<const LinesLabel*> found;
            for (const QWidget* widget : parent->findChildren<QWidget*>())
                if (const auto* label = dynamic_cast<const LinesLabel*>(widget))
                    found.push_back(label);
            return found;
        };
        // Each question's own title in the list, by its text, once it is made.
        std::vector<const QWidget*> titles(list.size(), nullptr);
        const auto title = [&](std::size_t q) {
            if (!titles[q])
                for (const LinesLabel* label : labels(scroll->widget()))
                    if (label->text() == QString::fromStdString(list[q].question))
                        titles[q] = label;
            return titles[q];
        };
        const auto y = [viewport](const QWidget* widget) { return widget->mapTo(viewport, QPoint(0, 0)).y(); };

        // What the list shows now, against the words at its edges: empty when it holds, else what
        // is wrong.
        const auto check = [&]() -> std::string {
            const int top = ScrollCue::shownTop(scroll);
            const int bottom = ScrollCue::shownBottom(scroll);
            const bool pins = !pin->isHidden() && pin->height() > 0 && !pinned->text().isEmpty();
            if (pins && (pin->geometry().top() != viewport->geometry().top() || pin->height() > top))
                return "the pinned title is not over the list's top, with the words under it";
            const auto readable = [&](const QWidget* widget) {
                return y(widget) + widget->height() > top && y(widget) < bottom;
            };
            int questionsInView = 0;
            int itemsInView = 0;
            int readItems = 0;
            bool pinnedSeen = false;
            int pinnedRead = 0;
            for (std::size_t q = 0; q < list.size(); ++q) {
                QList<QWidget*> items = shown.form->optionRows(q);
                if (QLineEdit* field = shown.form->field(q))
                    items.append(field->parentWidget());
                const int read = int(std::count_if(items.begin(), items.end(), readable));
                const QWidget* own = title(q);
                const bool titleRead = own && y(own) >= top && y(own) < bottom;
                const bool isPinned = pins && pinned->text() == QString::fromStdString(list[q].question);
                if (isPinned) {
                    pinnedSeen = true;
                    pinnedRead = read;
                    if (titleRead)
                        return "question " + std::to_string(q + 1) + "'s title is pinned while it shows in the list";
                }
                if (read > 0 && !titleRead && !isPinned)
                    return "options of question " + std::to_string(q + 1) + " show without its title";
                if (read > 0 || titleRead || isPinned) {
                    ++questionsInView;
                    itemsInView += int(list[q].options.size()) + 1;
                    readItems += read;
                }
            }
            if (pins && !pinnedSeen)
                return "the pinned title is no question's";
            // (A list so short that its bands leave no option readable shows none, pinned or not.)
            if (pins && pinnedRead == 0 && readItems > 0)
                return "the pinned title is over none of its options";
            const QString wordsAbove = ScrollCue::wordsAbove(scroll);
            const QString wordsBelow = ScrollCue::wordsBelow(scroll);
            const Counted above = readWords(wordsAbove, QStringLiteral("above"));
            const Counted below = readWords(wordsBelow, QStringLiteral("below"));
            if ((!wordsAbove.isEmpty() && !above.read) || (!wordsBelow.isEmpty() && !below.read))
                return "words that do not read: " + wordsAbove.toStdString() + " / " + wordsBelow.toStdString();
            const std::string said = " (\"" + wordsAbove.toStdString() + "\", " + std::to_string(questionsInView)
                                     + " questions and " + std::to_string(readItems) + " of their "
                                     + std::to_string(itemsInView) + " options in view, \"" + wordsBelow.toStdString()
                                     + "\")";
            if (above.questions + questionsInView + below.questions != int(list.size()))
                return "the questions do not add up" + said;
            if (above.options + readItems + below.options != itemsInView)
                return "the options do not add up" + said;
            return {};
        };

        QScrollBar* bar = scroll->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the questions scroll";
        // Through the whole list, batches made on the way; the title pinned and, as the question's
        // free answer leaves too, gone with it.
        bool sawPin = false;
        bool sawLeaving = false;
        // A batch is made on the turn after the scroll, its rows shown on the next and placed in
        // the column grown for them on the turns after.
        const auto settle = [] {
            for (int turn = 0; turn < 4; ++turn)
                QApplication::processEvents();
        };
        // What is checked is where things lie, not how they are drawn: the frame is not redrawn at
        // each of the many steps.
        shown.frame.setUpdatesEnabled(false);
        for (int value = 0; value <= bar->maximum(); value += 6) {
            bar->setValue(value);
            settle();
            ASSERT_EQ(check(), "") << "scrolled to " << value << " of " << bar->maximum();
            if (pin->height() > 0) {
                sawPin = sawPin || !pinned->text().isEmpty();
                sawLeaving = sawLeaving || pinned->text().isEmpty();
            }
        }
        shown.frame.setUpdatesEnabled(true);
        EXPECT_TRUE(sawPin);
        EXPECT_TRUE(sawLeaving);
        shown.scrollToTheEnd();
        ASSERT_NE(shown.form->field(list.size() - 1), nullptr) << "every batch is made";

        // Each free answer but the last just under the words above, where a title pinned whole would
        // push it under them: a point or two either way, as a step of the sweep could miss it.
        for (std::size_t q = 0; q + 1 < list.size(); ++q) {
            const QWidget* fieldBox = shown.form->field(q)->parentWidget();
            const int at = fieldBox->mapTo(scroll->widget(), QPoint(0, 0)).y() - ScrollCue::wordsHeight(scroll);
            for (int off = -2; off <= 2; ++off) {
                bar->setValue(at + off);
                QApplication::processEvents();
                ASSERT_EQ(check(), "") << "question " << q + 1 << "'s free answer " << off << " under the words";
            }
        }

        // The middle of the list: the long second question's options, with its title over them.
        bar->setValue(bar->maximum() / 2);
        QApplication::processEvents();
        ASSERT_EQ(check(), "");
        if (c.options > 3) {
            ASSERT_GT(pin->height(), 0);
            EXPECT_EQ(pinned->text().toStdString(), list[1].question);
            QStringList steps;
            for (const LinesLabel* label : labels(pin))
                if (label != pinned && label->isVisibleTo(pin))
                    steps << label->text();
            EXPECT_EQ(steps, QStringList{QStringLiteral("2 of 3")});
        }

        // The end: the last question's title over its options; past n options, whole, and the two
        // questions before it named.
        bar->setValue(bar->maximum());
        QApplication::processEvents();
        ASSERT_EQ(check(), "");
        EXPECT_EQ(ScrollCue::wordsBelow(scroll), QString());
        if (c.options > 3) {
            EXPECT_EQ(readWords(ScrollCue::wordsAbove(scroll), QStringLiteral("above")).questions, 2)
                << ScrollCue::wordsAbove(scroll).toStdString();
            ASSERT_GT(pin->height(), 0);
            EXPECT_EQ(pinned->text().toStdString(), list[2].question);
            EXPECT_GE(pinned->mapTo(pin, QPoint(0, 0)).y(), 0) << "not cut at the top";
            EXPECT_LE(pinned->mapTo(pin, QPoint(0, pinned->height())).y(), pin->height()) << "not cut at the foot";
        }

        // Back at the start nothing is pinned.
        bar->setValue(0);
        QApplication::processEvents();
        EXPECT_EQ(pin->height(), 0);
        EXPECT_EQ(check(), "");
    }
}

} // namespace corvelle
