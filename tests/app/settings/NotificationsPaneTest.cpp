// The Notifications pane over the real settings file: what each row starts from, what it stores,
// and that the push topic goes nowhere but that file.
#include "app/settings/NotificationsPane.h"

#include "app/kit/PlainText.h"
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/settings/CVToggle.h"
#include "app/settings/SecondsField.h"
#include "app/settings/SectionCard.h"
#include "app/settings/SettingRow.h"
#include "core/base/Log.h"
#include "support/AppTestSupport.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <limits>
#include <sys/stat.h>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

// What the settings file holds, read by a second reader so nothing cached answers.
Defaults onDisk()
{
    // Flushes the shared writer first; a fresh Defaults on the same path then reads what is
    // actually in the file.
    Defaults::shared().sync();
    return Defaults(Defaults::defaultFilePath());
}

void type(QLineEdit* field, const QString& text)
{
    // Focuses, selects all and erases before typing key by key, so the field sees the same edits a
    // user would make.
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

class NotificationsPaneTest : public ::testing::Test
{
protected:
    // The pane takes the topic setting; a second line edit gives focus somewhere else to go, and
    // showing the pane until it is exposed gives real focus and widths.
    void build()
    {
        m_pane = std::make_unique<NotificationsPane>(CVSettings::ntfyTopic());
        // Parented to the pane, so it is deleted together with it.
        m_elsewhere = new QLineEdit(m_pane.get());
        m_pane->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pane.get()));
    }

    TempHome m_home;
    // Unsets the push base, so each test starts from the default service unless it sets its own.
    ScopedEnv m_push{"CORVELLE_PUSH_BASE", std::nullopt};
    // Declared after the temporary home, so the pane is destroyed before the home goes away.
    std::unique_ptr<NotificationsPane> m_pane;
    QLineEdit* m_elsewhere = nullptr;
};

TEST_F(NotificationsPaneTest, RowsStartFromTheirDefaults)
{
    build();
    // Defaults: 120 seconds, an empty topic with a placeholder, screen-share guard on and focus
    // guard off.
    EXPECT_EQ(m_pane->findChild<SecondsField*>(CVSettings::escalationSeconds.key)->field()->text(), "120");
    EXPECT_EQ(m_pane->findChild<QLineEdit*>(CVSettings::ntfyTopic.key)->text(), "");
    EXPECT_EQ(m_pane->findChild<QLineEdit*>(CVSettings::ntfyTopic.key)->placeholderText(), "my-secret-topic");
    EXPECT_TRUE(m_pane->findChild<CVToggle*>(CVSettings::screenShareGuard.key)->isOn());
    EXPECT_FALSE(m_pane->findChild<CVToggle*>(CVSettings::focusGuard.key)->isOn());

    const auto cards = m_pane->findChildren<SectionCard*>();
    // Exactly three cards, in order; the second one's footnote names where escalations are posted.
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0]->findChild<QLabel*>(QStringLiteral("sectionTitle"))->text(), "FOLLOW-UP");
    EXPECT_EQ(cards[1]->findChild<QLabel*>(QStringLiteral("sectionTitle"))->text(), "PHONE");
    EXPECT_EQ(cards[1]->findChild<QLabel*>(QStringLiteral("sectionFootnote"))->text(),
              "Escalations POST to ntfy.sh/<topic> \u2014 subscribe in the ntfy app. Nothing else ever leaves this "
              "computer.");
    EXPECT_EQ(cards[2]->findChild<QLabel*>(QStringLiteral("sectionTitle"))->text(), "QUIET SCENES");
    const auto rows = m_pane->findChildren<SettingRow*>();
    // Four rows, where the third has a divider and the fourth hides its caption from the start.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[1]->label()->text(), "ntfy.sh topic");
    EXPECT_EQ(rows[2]->label()->text(), "Screen is being shared");
    EXPECT_TRUE(rows[2]->hasDivider());
    EXPECT_EQ(rows[3]->label()->text(), "Do not disturb is on");
    EXPECT_FALSE(rows[3]->caption()->isVisibleTo(rows[3]));
}

TEST_F(NotificationsPaneTest, RowsStartFromStoredValues)
{
    // Values written before the pane is built must show in place of the defaults.
    Defaults::shared().set("escalationSeconds", qint64(45));
    Defaults::shared().set("ntfyTopic", QStringLiteral("stored-topic"));
    Defaults::shared().set("screenShareGuard", false);
    Defaults::shared().set("focusGuard", true);
    build();
    EXPECT_EQ(m_pane->findChild<SecondsField*>(CVSettings::escalationSeconds.key)->field()->text(), "45");
    EXPECT_EQ(m_pane->findChild<QLineEdit*>(CVSettings::ntfyTopic.key)->text(), "stored-topic");
    EXPECT_FALSE(m_pane->findChild<CVToggle*>(CVSettings::screenShareGuard.key)->isOn());
    EXPECT_TRUE(m_pane->findChild<CVToggle*>(CVSettings::focusGuard.key)->isOn());
}

TEST_F(NotificationsPaneTest, AStoredEscalationBeyondTheFieldShowsTheLargestNumberItHolds)
{
    // Cut to 32 bits, five billion seconds would show as 705,032,704.
    Defaults::shared().set("escalationSeconds", qint64(5'000'000'000));
    build();
    // The field clamps at INT_MAX and shows that value formatted for the locale.
    EXPECT_EQ(m_pane->findChild<SecondsField*>(CVSettings::escalationSeconds.key)->field()->text(),
              QLocale().toString(std::numeric_limits<int>::max()));
}

TEST_F(NotificationsPaneTest, EscalationStoresWholeNonNegativeSecondsAndShowsWhatWasStored)
{
    build();
    struct Case
    {
        const char* typed;
        qint64 stored;
    };
    // The cases run one after another in the same field, each typed over the last; a negative
    // value is stored as 0.
    for (const Case& c : {Case{"0", 0}, Case{"300", 300}, Case{"-7", 0}, Case{"86400", 86400}}) {
        SCOPED_TRACE(c.typed);
        type(m_pane->findChild<SecondsField*>(CVSettings::escalationSeconds.key)->field(),
             QString::fromLatin1(c.typed));
        QTest::keyClick(m_pane->findChild<SecondsField*>(CVSettings::escalationSeconds.key)->field(), Qt::Key_Return);
        EXPECT_EQ(onDisk().integer("escalationSeconds"), c.stored);
        // After Return the field shows the stored value formatted for the locale, not the typed
        // text.
        EXPECT_EQ(m_pane->findChild<SecondsField*>(CVSettings::escalationSeconds.key)->field()->text(),
                  QLocale().toString(c.stored));
    }
}

TEST_F(NotificationsPaneTest, TopicIsTrimmedAndStoredOnlyOnReturn)
{
    build();
    // A tab key would move the keyboard on, so the tabs are put in as pasted text.
    type(m_pane->findChild<QLineEdit*>(CVSettings::ntfyTopic.key), QStringLiteral("x"));
    // setText puts the tabs in without any key event; moving focus away must not store anything.
    m_pane->findChild<QLineEdit*>(CVSettings::ntfyTopic.key)->setText(QStringLiteral("  \tmy-topic-42 \t "));
    m_elsewhere->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(onDisk().contains("ntfyTopic"));

    m_pane->findChild<QLineEdit*>(CVSettings::ntfyTopic.key)->setFocus();
    // Return stores the text with surrounding spaces and tabs removed.
    QTest::keyClick(m_pane->findChild<QLineEdit*>(CVSettings::ntfyTopic.key), Qt::Key_Return);
    EXPECT_EQ(onDisk().string("ntfyTopic"), "my-topic-42");
    // The field keeps what was typed.
    EXPECT_EQ(m_pane->findChild<QLineEdit*>(CVSettings::ntfyTopic.key)->text(), "  \tmy-topic-42 \t ");

    type(m_pane->findChild<QLineEdit*>(CVSettings::ntfyTopic.key), QStringLiteral("   "));
    // A topic made only of spaces is stored as an empty string.
    QTest::keyClick(m_pane->findChild<QLineEdit*>(CVSettings::ntfyTopic.key), Qt::Key_Return);
    EXPECT_EQ(onDisk().string("ntfyTopic"), "");
    // Only spaces and tabs are trimmed: newlines, and the space between the letters, stay.
    EXPECT_EQ(trimmedSpacesAndTabs(QStringLiteral("\n a b \n")), "\n a b \n");
}

TEST_F(NotificationsPaneTest, TheTopicIsMaskedUntilTheUserAsksToSeeIt)
{
    Defaults::shared().set("ntfyTopic", QStringLiteral("stored-topic"));
    build();
    auto* field = m_pane->findChild<QLineEdit*>(CVSettings::ntfyTopic.key);
    auto* reveal = m_pane->findChild<QPushButton*>(QStringLiteral("revealTopic"));
    ASSERT_TRUE(field);
    ASSERT_TRUE(reveal);
    // What is drawn: the field's shown text is bullets, never the topic.
    const auto shown = [field] { return field->displayText(); };
    // text() holds the real topic, while displayText() is what is drawn and starts masked.
    EXPECT_EQ(field->text(), "stored-topic");
    EXPECT_FALSE(shown().contains(QStringLiteral("stored")));
    EXPECT_EQ(reveal->text(), "Show");

    reveal->click();
    EXPECT_EQ(shown(), "stored-topic");
    EXPECT_EQ(reveal->text(), "Hide");
    reveal->click();
    EXPECT_FALSE(shown().contains(QStringLiteral("stored")));
    // The accessible name stays "Show the topic" after hiding again, matching the masked state.
    EXPECT_EQ(reveal->accessibleName(), "Show the topic");

    // A topic of fifteen characters, masked, still fits inside the field's padding (6 px a side
    // and the border): a wider mask scrolls the field and cuts its start.
    field->setText(QStringLiteral("corvelle-7f3a9c"));
    ASSERT_FALSE(shown().contains(QStringLiteral("corvelle")));
    // The padding is 6 px and the border 1 px on each side, so the mask must fit in the field's
    // width minus 14 px.
    EXPECT_LE(QFontMetricsF(field->font()).horizontalAdvance(shown()), field->width() - 2 * (6 + 1));
}

TEST_F(NotificationsPaneTest, TheTopicStaysInTheOwnerOnlySettingsFile)
{
    // Captures every log line written while the topic is typed, stored and the pane torn down.
    ScopedLogCapture log;
    build();
    type(m_pane->findChild<QLineEdit*>(CVSettings::ntfyTopic.key), QStringLiteral("secret-topic-9f2c"));
    QTest::keyClick(m_pane->findChild<QLineEdit*>(CVSettings::ntfyTopic.key), Qt::Key_Return);
    m_pane->findChild<CVToggle*>(CVSettings::screenShareGuard.key)->click();
    // Destroying the pane and syncing makes sure every pending write has reached the file before
    // it is checked.
    m_pane.reset();
    Defaults::shared().sync();

    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("secret-topic-9f2c"), std::string::npos) << line;
    struct stat info
    {
    };
    ASSERT_EQ(::stat(Defaults::defaultFilePath().toLocal8Bit().constData(), &info), 0);
    // Only the owner may read or write the settings file: mode 0600, with no group or other bits
    // set.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(NotificationsPaneTest, QuietSceneSwitchesStoreFlags)
{
    build();
    // The switches store at once on each click, with no Return needed; the two guards flip in
    // opposite directions from their defaults.
    m_pane->findChild<CVToggle*>(CVSettings::screenShareGuard.key)->click();
    m_pane->findChild<CVToggle*>(CVSettings::focusGuard.key)->click();
    EXPECT_EQ(onDisk().flag("screenShareGuard"), false);
    EXPECT_EQ(onDisk().flag("focusGuard"), true);
    m_pane->findChild<CVToggle*>(CVSettings::focusGuard.key)->click();
    EXPECT_EQ(onDisk().flag("focusGuard"), false);
}

TEST_F(NotificationsPaneTest, PhoneCardNamesTheServiceEscalationsGoTo)
{
    // With a push base set, the topic row's label is taken from that URL's host and port.
    ScopedEnv push("CORVELLE_PUSH_BASE", "https://push.example.org:8443/base");
    build();
    const auto rows = m_pane->findChildren<SettingRow*>();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[1]->label()->text(), "push.example.org:8443 topic");
}

TEST_F(NotificationsPaneTest, TheDoNotDisturbRowSaysWhenTheDesktopDoesNotTell)
{
    struct Case
    {
        const char* name;
        std::optional<bool> told;
        NotificationsPane::QuietRow expected;
    };
    // Only an explicit false changes the row: an unknown answer (nullopt) gives the same result as
    // true, with no explanation text.
    const Case cases[] = {
        {"still asking", std::nullopt, {true, std::nullopt}},
        {"the desktop tells", true, {true, std::nullopt}},
        {"the desktop tells nothing",
         false,
         {false, QStringLiteral("This desktop does not tell Corvelle when do not disturb is on.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NotificationsPane::doNotDisturbRow(c.told), c.expected);
    }
}

} // namespace
