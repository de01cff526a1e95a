/*
 * Checks that MessageBoxAlerts::present shows an AlertSpec's text and informative text in a modal
 * box and returns the index of the pressed button. A zero-delay timer, queued before each call,
 * finds the open box and answers it.
 */
#include "app/shell/MessageBoxAlerts.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace corvelle;

namespace
{

// Presses the button labelled `label` (or closes the box when empty) once the box is up.
void answerWhenShown(const QString& label, QString* seenText = nullptr)
{
    // The zero timeout fires once present's modal box runs its event loop; if no box is active
    // yet, the lambda queues itself again.
    QTimer::singleShot(0, [label, seenText] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            answerWhenShown(label, seenText);
            return;
        }
        if (seenText)
            *seenText = box->text() + QLatin1Char('|') + box->informativeText();
        if (label.isEmpty()) {
            box->reject();
            return;
        }
        for (QAbstractButton* button : box->buttons()) {
            // Ampersands mark shortcut keys in button texts, so they are dropped before comparing.
            if (button->text().remove(QLatin1Char('&')) == label)
                button->click();
        }
    });
}

TEST(MessageBoxAlertsTest, GivesTheIndexOfThePressedButton)
{
    MessageBoxAlerts alerts;
    const AlertSpec alert{QStringLiteral("Remove the hooks?"),
                          QStringLiteral("Agents stop reporting."),
                          {QStringLiteral("Remove"), QStringLiteral("Keep")}};
    QString seen;
    answerWhenShown(QStringLiteral("Keep"), &seen);
    // Keep is the second of the spec's buttons, hence 1.
    EXPECT_EQ(alerts.present(alert), 1);
    EXPECT_EQ(seen, QStringLiteral("Remove the hooks?|Agents stop reporting."));

    answerWhenShown(QStringLiteral("Remove"));
    EXPECT_EQ(alerts.present(alert), 0);

    // No buttons: the single OK answers 0.
    answerWhenShown(QStringLiteral("OK"));
    EXPECT_EQ(alerts.present({QStringLiteral("Done"), {}, {}}), 0);
}

} // namespace
