/*
 * Checks that text from outside the app (git text, file and folder names, a session's task, link
 * addresses and a remote command's output) reaches tool tips and alert labels as plain text rather
 * than as rich text. Each tool-tip case builds a widget from text that carries markup and checks
 * two things: the tool tip itself holds no markup, and what the user is shown contains the text
 * exactly as typed. The alert test queues an inspection before the alert is presented. That
 * inspection finds the modal box, records the format of the label showing the text, and closes the
 * box so that the test can read the result.
 */
#include "app/kit/ImageThumb.h"
#include "app/kit/LinkChip.h"
#include "app/kit/PlainText.h"
#include "app/shell/MessageBoxAlerts.h"
#include "app/views/GitChip.h"
#include "app/views/HistoryPage.h"
#include "app/views/SessionRow.h"
#include "app/views/ViewsTestSupport.h"
#include "support/ShownToolTip.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <functional>

namespace corvelle
{
namespace
{

// Markup that a rich-text reader would turn into a live link and a fetched image.
const QString kMarkup = QStringLiteral("<a href=\"https://evil.invalid\">click</a><img src=\"x.png\">");
// The same in a file or folder name, which holds no "/".
const QString kNameMarkup = QStringLiteral("<a href=evil.invalid>click<img src=x.png>");

// Once the alert is up: whether the label holding `text` shows it as plain text, then closes it.
void inspectWhenShown(const QString& text, QString* format)
{
    // A zero-delay timer runs on the next pass of the event loop. If no modal message box is up
    // yet, the lambda queues itself again, so it keeps polling until the alert appears.
    QTimer::singleShot(0, [text, format] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            inspectWhenShown(text, format);
            return;
        }
        // Every label in the box is checked, but only the one whose text equals `text` sets
        // `format`. If no label matches, `format` stays empty and the test's comparison with
        // "plain" fails.
        for (QLabel* label : box->findChildren<QLabel*>()) {
            // Counting as "plain" needs both a plain-text format and no opening of external links;
            // either one alone counts as "rich".
            if (label->text() == text)
                *format = label->textFormat() == Qt::PlainText && !label->openExternalLinks() ? "plain" : "rich";
        }
        // Rejecting closes the box, which lets `present` return so that the test can check
        // `format`.
        box->reject();
    });
}

// Each case pairs a piece of text carrying markup with a function that builds the widget under
// test from it and returns the tool tip to check.
TEST(OutsideText, ToolTipsShowMarkupAsTyped)
{
    struct Case
    {
        const char* name;
        QString text;
        std::function<QString(const QString&)> toolTipFor;
    };
    const Case cases[] = {
        {"git chip", kMarkup, [](const QString& text) { return GitChip(text, false).toolTip(); }},
        {"image thumbnail path",
         QStringLiteral("/tmp/") + kNameMarkup + QStringLiteral(".png"),
         [](const QString& text) { return ImageThumb(QUrl::fromLocalFile(text)).toolTip(); }},
        {"history row folder",
         QStringLiteral("/home/me/") + kNameMarkup,
         [](const QString& text) {
             ResumeEntry entry;
             entry.id = "abc";
             entry.source = "claude";
             entry.cwd = text.toStdString();
             entry.task = "task";
             return HistoryRow(entry).toolTip();
         }},
        {"session row title",
         kMarkup,
         [](const QString& text) {
             // A session row has several child widgets with tool tips. The one kept is the child
             // whose shown tool tip contains the title. An empty result makes the case fail at its
             // first assertion.
             SessionActivity session = testing::localSession("s", "/");
             session.task = text.toStdString();
             SessionRow row(session, SessionPhase::working);
             for (QWidget* child : row.findChildren<QWidget*>()) {
                 if (!child->toolTip().isEmpty() && testing::shownToolTip(child->toolTip()).contains(text))
                     return child->toolTip();
             }
             return QString();
         }},
        {"helper keeps lines and spaces", QStringLiteral("a  b\n") + kMarkup, &plainToolTip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString toolTip = c.toolTipFor(c.text);
        ASSERT_FALSE(toolTip.isEmpty());
        // Both checks are needed. The raw tool tip must carry no markup of its own, and the shown
        // text must still contain the typed characters, so dropping or escaping away the markup
        // characters is not enough.
        EXPECT_FALSE(testing::toolTipHasMarkup(toolTip)) << toolTip.toStdString();
        EXPECT_TRUE(testing::shownToolTip(toolTip).contains(c.text)) << testing::shownToolTip(toolTip).toStdString();
    }
    // An empty input gives an empty tool tip rather than a wrapped empty string.
    EXPECT_TRUE(plainToolTip(QString()).isEmpty());
}

TEST(OutsideText, LinkChipToolTipIsTheAddressAsTyped)
{
    // The address carries tags in its path; the shown tool tip must equal `link.toString()`
    // character for character.
    const QUrl link(QStringLiteral("https://example.com/<b>x</b>"));
    LinkChip chip(link);
    EXPECT_FALSE(testing::toolTipHasMarkup(chip.toolTip()));
    EXPECT_EQ(testing::shownToolTip(chip.toolTip()), link.toString());
}

TEST(OutsideText, AlertsShowTheirSecondLineAsPlainText)
{
    // The far machine's output of a failed deployment, as the alert's second line.
    const QString output = QStringLiteral("Welcome ") + kMarkup;
    // Starts empty and is set only by the inspection queued just below, which runs while the alert
    // is up.
    QString format;
    inspectWhenShown(output, &format);
    MessageBoxAlerts alerts;
    alerts.present({QStringLiteral("SSH deploy failed"), output, {}});
    EXPECT_EQ(format, QStringLiteral("plain"));
}

} // namespace
} // namespace corvelle
