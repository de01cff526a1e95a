// Text drawn in the order it runs: right-to-left words read right to left inside themselves and
// never move, swap or mirror the tokens around them; what is copied loses the isolates again.
#include "KitTestSupport.h"
#include "app/kit/CVFont.h"
#include "app/kit/ShownText.h"
#include "support/LinearTime.h"
#include "support/TokenOrder.h"

#include <gtest/gtest.h>

#include <QTextLayout>

#include <algorithm>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

const QChar kIsolate(0x2067);
const QChar kPop(0x2069);

// `drawn` laid out as QPainter::drawText lays out a line, its tokens checked against `logical`.
void expectDrawnInOrder(const QString& logical, const QString& drawn, const QFont& font, bool phrases = false)
{
    QTextLayout layout(drawn, font);
    layOutLine(layout);
    expectTokensInLogicalOrder(logical, layout, 0, phrases);
}

const QString kExamples[] = {
    QStringLiteral("cat \u05E7\u05D5\u05D1\u05E5 > \u05D2\u05D9\u05D1\u05D5\u05D9"),
    QStringLiteral("mv \u05E7\u05D5\u05D1\u05E5-1 \u05D2\u05D9\u05D1\u05D5\u05D9-2"),
    QStringLiteral(
        "echo \u0645\u0631\u062D\u0628\u0627 1 2 3 \u05E9\u05DC\u05D5\u05DD; rm -rf ~/\u05E9\u05DC\u05D5\u05DD # "
        "\u0645\u0631\u062D\u0628\u0627 done"),
    // Arabic digits, a right-to-left word after a path, brackets and a URL.
    QStringLiteral("cp \u0661\u0662 \u0663 a<\u05D0>b (\u05D1) https://x.invalid/\u05D2?q=\u05D3&r=1"),
    // A command that starts with a right-to-left word, and one whose words are all right to left.
    QStringLiteral("\u05D0\u05D1\u05D2 --force /tmp/x"),
    QStringLiteral("\u05D0\u05D1\u05D2 \u05D3\u05D4\u05D5 \u05D6\u05D7"),
    // Marks on right-to-left letters stay on them.
    QStringLiteral("echo \u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD > out"),
};

TEST(RunOrderTest, CommandTokensAreDrawnInTheOrderTheyRun)
{
    useBuiltBundle();
    for (const QFont& font : {CVFont::mono(11.5, QFont::DemiBold), CVFont::ui(11, QFont::Medium)}) {
        SCOPED_TRACE(font.family().toStdString());
        for (const QString& text : kExamples) {
            SCOPED_TRACE(text.toStdString());
            expectDrawnInOrder(text, inRunOrder(text), font);
        }
    }
}

TEST(RunOrderTest, ProseKeepsARightToLeftPhraseTogetherButMovesNothingAcrossIt)
{
    const QString shalom = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
    const QString olam = QStringLiteral("\u05E2\u05D5\u05DC\u05DD");
    const QString isolate(kIsolate);
    const QString pop(kPop);
    struct Case
    {
        const char* name;
        QString text;
        QString tokens;
        QString prose;
    };
    const Case cases[] = {
        {"Latin text has nothing added",
         QStringLiteral("ls -la ~/src"),
         QStringLiteral("ls -la ~/src"),
         QStringLiteral("ls -la ~/src")},
        {"empty", QString(), QString(), QString()},
        {"two words",
         shalom + " " + olam,
         isolate + shalom + pop + " " + isolate + olam + pop,
         isolate + shalom + " " + olam + pop},
        {"spaces after a phrase stay outside it",
         shalom + "  x",
         isolate + shalom + pop + "  x",
         isolate + shalom + pop + "  x"},
        {"punctuation ends a phrase",
         shalom + ", " + olam,
         isolate + shalom + pop + ", " + isolate + olam + pop,
         isolate + shalom + pop + ", " + isolate + olam + pop},
        {"Latin ends a phrase",
         shalom + " a " + olam,
         isolate + shalom + pop + " a " + isolate + olam + pop,
         isolate + shalom + pop + " a " + isolate + olam + pop},
        {"European digits end a phrase",
         shalom + " 2 " + olam,
         isolate + shalom + pop + " 2 " + isolate + olam + pop,
         isolate + shalom + pop + " 2 " + isolate + olam + pop},
        {"a line break ends a phrase",
         shalom + "\n" + olam,
         isolate + shalom + pop + "\n" + isolate + olam + pop,
         isolate + shalom + pop + "\n" + isolate + olam + pop},
        {"Arabic digits are a run",
         QStringLiteral("n=\u0661\u0662"),
         "n=" + isolate + "\u0661\u0662" + pop,
         "n=" + isolate + "\u0661\u0662" + pop},
        {"a mark after Latin stays outside",
         QStringLiteral("e\u0301"),
         QStringLiteral("e\u0301"),
         QStringLiteral("e\u0301")},
        {"a letter past U+FFFF",
         QStringLiteral("a \U00010900 b"),
         "a " + isolate + "\U00010900" + pop + " b",
         "a " + isolate + "\U00010900" + pop + " b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inRunOrder(c.text, TextFlow::tokens), c.tokens);
        EXPECT_EQ(inRunOrder(c.text, TextFlow::prose), c.prose);
        EXPECT_EQ(withoutIsolates(c.tokens), c.text);
        EXPECT_EQ(withoutIsolates(c.prose), c.text);
        EXPECT_EQ(holdsRightToLeft(c.text), c.tokens != c.text);
    }

    // Drawn, the phrase's Latin and punctuation around it stay in their logical order.
    useBuiltBundle();
    const QString sentence = "Run " + shalom + " " + olam + " now, then \"" + olam + "\" (" + shalom + ").";
    expectDrawnInOrder(sentence, inRunOrder(sentence, TextFlow::prose), CVFont::ui(11, QFont::Normal), true);
}

TEST(RunOrderTest, DrawingARunInEveryWordStaysLinear)
{
    // One-letter right-to-left words give a text the most isolates it can have: isolating them
    // and laying the text out grows linearly with the text.
    const auto text = [](int n, const QString& word) {
        QString out;
        for (int i = 0; i < n; ++i)
            out += word;
        return out;
    };
    useBuiltBundle();
    const QFont font = CVFont::mono(11.5, QFont::DemiBold);
    const auto layOut = [&](const QString& shown) {
        return [&font, shown] {
            QTextLayout layout(inRunOrder(shown), font);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
                line.setLineWidth(400);
            layout.endLayout();
        };
    };
    const auto [smallTime, largeTime] =
        growthTimes(layOut(text(1000, QStringLiteral("\u05D0 "))), layOut(text(8000, QStringLiteral("\u05D0 "))));
    EXPECT_LT(largeTime, std::max(smallTime, 5.0) * kLinearGrowthLimit) << smallTime << " ms, then " << largeTime;
}

} // namespace
