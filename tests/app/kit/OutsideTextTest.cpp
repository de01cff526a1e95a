// Outside text drawn on one line through the kit's road: every hidden character as its mark, the
// tokens in the order they run, and a line too wide cut between whole characters and whole
// marks. Read from the painter too: what a suggestion button and a link chip hand to it.
#include "app/kit/OutsideText.h"

#include "KitTestSupport.h"
#include "app/kit/CVFont.h"
#include "app/kit/LinkChip.h"
#include "app/kit/WideButton.h"
#include "support/TokenOrder.h"

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QTextLayout>

#include <algorithm>
#include <utility>
#include <vector>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

const QString kEllipsis = QStringLiteral("\u2026");

// A rule an agent offers to keep, its source before its destination, with Hebrew and with Arabic
// file names.
QString rule(const QString& source, const QString& destination)
{
    return QStringLiteral("Always: Bash(cp ") + source + QStringLiteral("-111 ") + destination
           + QStringLiteral("-999:*)");
}
const QString kHebrewRule =
    rule(QStringLiteral("\u05E7\u05D5\u05D1\u05E5"), QStringLiteral("\u05D2\u05D9\u05D1\u05D5\u05D9"));
const QString kArabicRule = rule(QStringLiteral("\u0645\u0644\u0641"), QStringLiteral("\u0646\u0633\u062E\u0629"));

// True when every mark in `seen` is whole: each "⟨" closes with its "⟩" before another opens.
bool marksWhole(const QString& seen)
{
    bool open = false;
    for (const QChar c : seen) {
        if (c == QChar(0x27E8)) {
            if (open)
                return false;
            open = true;
        } else if (c == QChar(0x27E9)) {
            if (!open)
                return false;
            open = false;
        }
    }
    return !open;
}

// A paint device that draws nothing and keeps each run of text a painter hands it, with where
// the run starts across the device.
class TextRuns final : public QPaintDevice
{
public:
    struct Run
    {
        double x;
        QString text;
    };

    std::vector<Run> runs() const
    {
        std::vector<Run> sorted = m_engine.runs;
        std::sort(sorted.begin(), sorted.end(), [](const Run& a, const Run& b) { return a.x < b.x; });
        return sorted;
    }
    // Where the run holding `piece` starts; -1 when none holds it.
    double xOf(const QString& piece) const
    {
        for (const Run& run : m_engine.runs) {
            if (run.text.contains(piece))
                return run.x;
        }
        return -1;
    }
    // The text of every run left to right, symbols of an icon font (private use) left out.
    QString all() const
    {
        QString text;
        for (const Run& run : runs()) {
            if (!(run.text.size() == 1 && run.text[0].category() == QChar::Other_PrivateUse))
                text += run.text;
        }
        return text;
    }

    QPaintEngine* paintEngine() const override
    {
        return &m_engine;
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return 1200;
        case PdmHeight:
            return 200;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine final : public QPaintEngine
    {
    public:
        Engine()
            : QPaintEngine(QPaintEngine::AllFeatures)
        {
        }
        bool begin(QPaintDevice*) override
        {
            return true;
        }
        bool end() override
        {
            return true;
        }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override
        {
            runs.push_back({state->transform().map(p).x(), item.text()});
        }
        Type type() const override
        {
            return QPaintEngine::User;
        }
        std::vector<Run> runs;
    };
    mutable Engine m_engine;
};

TEST(OutsideTextTest, ASuggestedRuleReadsSourceBeforeDestinationWholeAndCut)
{
    useBuiltBundle();
    for (const QFont& font : {WideButton::titleFont(), CVFont::mono(10.5, QFont::Normal)}) {
        const QFontMetricsF metrics(font);
        for (const QString& text : {kHebrewRule, kArabicRule}) {
            SCOPED_TRACE(text.toStdString());
            const OutsideLine line(text);
            EXPECT_EQ(line.shown(), text);
            const double whole = line.advance(metrics);
            for (const double width : {whole + 10, whole * 0.8, whole * 0.55}) {
                SCOPED_TRACE(width);
                const QString drawn = line.drawn(metrics, width);
                EXPECT_LE(metrics.horizontalAdvance(drawn), width + 0.5);
                QTextLayout layout(drawn, font);
                layOutLine(layout);
                expectTokensInLogicalOrder(withoutIsolates(drawn), layout);
            }
        }
    }
}

TEST(OutsideTextTest, ACutKeepsEveryMarkWholeAndOnlyWhatItsModeKeeps)
{
    useBuiltBundle();
    const QString texts[] = {
        QStringLiteral("report\u202Elmth.pdf"),
        QStringLiteral("cat ~/notes\uFE00.txt && rm -rf ~/old\uFE0F"),
        QStringLiteral("rm -rf ~/build\U000E0100 ~/cache"),
        QStringLiteral("\u200B\u200B\u2066\u05D0\u05D1 x\u200Dy \u202A\u202B\u202C\u202D\u202E"),
    };
    const QFont font = CVFont::mono(10.5, QFont::Normal);
    const QFontMetricsF metrics(font);
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const OutsideLine line(text);
        EXPECT_TRUE(line.shown().contains(QStringLiteral("\u27E8U+"))) << "a hidden character is marked";
        const QString shown = line.shown();
        for (const Qt::TextElideMode mode : {Qt::ElideRight, Qt::ElideMiddle, Qt::ElideLeft}) {
            for (double width = metrics.horizontalAdvance(kEllipsis); width < line.advance(metrics) + 4; width += 3) {
                SCOPED_TRACE(::testing::Message() << "mode " << mode << ", width " << width);
                const QString drawn = line.drawn(metrics, width, mode);
                const QString seen = withoutIsolates(drawn);
                ASSERT_TRUE(marksWhole(seen)) << seen.toStdString();
                EXPECT_LE(metrics.horizontalAdvance(drawn), width + 0.5);
                if (seen == shown)
                    continue;
                // What is kept is the text's start, its end, or both around one "…".
                const qsizetype cut = seen.indexOf(kEllipsis);
                ASSERT_GE(cut, 0);
                const QString head = seen.left(cut);
                const QString tail = seen.mid(cut + 1);
                EXPECT_TRUE(shown.startsWith(head));
                EXPECT_TRUE(shown.endsWith(tail));
                if (mode == Qt::ElideRight) {
                    EXPECT_TRUE(tail.isEmpty());
                }
                if (mode == Qt::ElideLeft) {
                    EXPECT_TRUE(head.isEmpty());
                }
            }
        }
    }
}

TEST(OutsideTextTest, OnlyTheFirstLineIsDrawnAndSaysItGoesOn)
{
    const QFontMetricsF metrics(CVFont::ui(11, QFont::Normal));
    const OutsideLine line(QStringLiteral("first line\nrm -rf ~"));
    EXPECT_EQ(line.shown(), QStringLiteral("first line"));
    EXPECT_EQ(line.seen(metrics, 1000), QStringLiteral("first line\u2026"));
    EXPECT_TRUE(OutsideLine().isEmpty());
}

TEST(OutsideTextTest, ASuggestionButtonPaintsItsRuleInTheOrderItRuns)
{
    useBuiltBundle();
    for (const QString& text : {kHebrewRule, kArabicRule}) {
        SCOPED_TRACE(text.toStdString());
        WideButton button(text, WideButton::Kind::always, std::nullopt, {});
        button.resize(button.sizeHint());
        EXPECT_EQ(button.accessibleName(), text);
        TextRuns device;
        {
            QPainter painter(&device);
            button.render(&painter);
        }
        // The painter is handed the rule in its order, right-to-left words read inside their runs.
        EXPECT_EQ(device.all().remove(QChar(0x2067)).remove(QChar(0x2069)).size(), text.size());
        const double source = device.xOf(text.mid(text.indexOf(QStringLiteral("cp ")) + 3, 2));
        const double sourceNumber = device.xOf(QStringLiteral("111"));
        const double destinationNumber = device.xOf(QStringLiteral("999"));
        ASSERT_GE(source, 0);
        ASSERT_GE(sourceNumber, 0);
        ASSERT_GE(destinationNumber, 0);
        EXPECT_LT(device.xOf(QStringLiteral("Always")), source);
        EXPECT_LT(source, sourceNumber);
        EXPECT_LT(sourceNumber, destinationNumber) << "the source is drawn after the destination";
    }
}

TEST(OutsideTextTest, ALinkChipShowsAFileNamesHiddenOverrideAsItsMark)
{
    useBuiltBundle();
    LinkChip chip(QUrl::fromLocalFile(QStringLiteral("/tmp/report\u202Elmth.pdf")));
    const QString marked = QStringLiteral("report\u27E8U+202E\u27E9lmth.pdf");
    EXPECT_EQ(chip.label().shown(), marked);
    EXPECT_EQ(chip.accessibleName(), marked);
    chip.resize(chip.sizeHint());
    TextRuns device;
    {
        QPainter painter(&device);
        chip.render(&painter);
    }
    EXPECT_EQ(device.all(), marked);
    // Narrowed, the name keeps its extension and its mark is whole or left out.
    chip.resize(chip.minimumSizeHint().width() + 30, chip.height());
    TextRuns narrow;
    {
        QPainter painter(&narrow);
        chip.render(&painter);
    }
    EXPECT_TRUE(narrow.all().endsWith(QStringLiteral("pdf"))) << narrow.all().toStdString();
    EXPECT_TRUE(narrow.all().contains(kEllipsis));
    EXPECT_TRUE(marksWhole(narrow.all()));
}

} // namespace
