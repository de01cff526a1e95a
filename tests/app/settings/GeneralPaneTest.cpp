// The General pane over the real settings file: each control's stored key and value, the undo
// field showing what was stored, the autostart entry, and the two "Edit…" files.
#include "app/settings/GeneralPane.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/settings/CVToggle.h"
#include "app/settings/MinRiskPicker.h"
#include "app/settings/SecondsField.h"
#include "app/settings/SettingRow.h"
#include "core/policy/Policies.h"
#include "core/policy/SafeList.h"
#include "platform/RecordingUrlOpener.h"
#include "support/AppTestSupport.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <fstream>

using namespace corvelle;
using namespace corvelle::testing;
namespace fs = std::filesystem;

namespace
{

/// Points the shared opener at a recorder for one test.
class RecordedOpens
{
public:
    // The recorder is installed on construction and removed on destruction, so the object's scope
    // must cover every button click whose open is checked.
    RecordedOpens()
    {
        UrlOpener::setShared(&m_opener);
    }
    ~RecordedOpens()
    {
        UrlOpener::setShared(nullptr);
    }
    QList<QUrl> opened() const
    {
        return m_opener.opened();
    }

private:
    RecordingUrlOpener m_opener;
};

/// A pane whose login item is a flag, so the switches' test touches no autostart folder.
GeneralPane::Options fakeLogin(bool& enabled)
{
    // Both lambdas capture the caller's bool by reference, so that bool must outlive any pane
    // built with these options.
    return {[&enabled] { return enabled; }, [&enabled](bool value) { enabled = value; }};
}

// Typing over the selected text replaces it, and Return commits the edit.
void typeAndReturn(SecondsField* field, const QString& text)
{
    field->field()->setFocus();
    field->field()->selectAll();
    QTest::keyClicks(field->field(), text);
    QTest::keyClick(field->field(), Qt::Key_Return);
}

TEST(GeneralPaneTest, SwitchesStartFromTheirSettingAndWriteTheirKey)
{
    TempHome home;
    bool login = false;
    struct Case
    {
        QString key;
        bool absent;
    };
    // absent is the state each switch shows when its key is not stored: on for collapseOnLeave and
    // smartSuppression, off for the other two.
    const std::vector<Case> cases{{CVSettings::collapseOnLeave.key, true},
                                  {CVSettings::autoHideWhenIdle.key, false},
                                  {CVSettings::smartSuppression.key, true},
                                  {CVSettings::safeListEnabled.key, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        {
            GeneralPane pane(fakeLogin(login));
            auto* toggle = pane.findChild<CVToggle*>(c.key);
            ASSERT_NE(toggle, nullptr);
            EXPECT_EQ(toggle->isOn(), c.absent);
            EXPECT_FALSE(CVSettings::d().contains(c.key)) << "building the pane writes nothing";
            toggle->click();
            // flag returns an optional. The first click stores the opposite of the default, and
            // the second click stores the default value explicitly rather than removing the key.
            EXPECT_EQ(CVSettings::d().flag(c.key), std::optional(!c.absent));
            toggle->click();
            EXPECT_EQ(CVSettings::d().flag(c.key), std::optional(c.absent));
        }
        // A stored value that differs from the default is what a new pane starts from.
        CVSettings::d().set(c.key, !c.absent);
        GeneralPane rebuilt(fakeLogin(login));
        EXPECT_EQ(rebuilt.findChild<CVToggle*>(c.key)->isOn(), !c.absent);
    }
    // The written values reach the settings file itself.
    CVSettings::d().sync();
    // The file is read raw after sync, and only the quoted key names are looked for.
    const std::string file = read(Defaults::defaultFilePath().toStdString());
    EXPECT_NE(file.find("\"autoHideWhenIdle\""), std::string::npos);
    EXPECT_NE(file.find("\"safeListEnabled\""), std::string::npos);
}

TEST(GeneralPaneTest, ThresholdPickerWritesOnlyWhenTheUserPicks)
{
    TempHome home;
    bool login = false;
    struct Case
    {
        std::optional<QString> stored;
        int shownIndex;
    };
    // No stored value shows index 0. "extreme" matches no choice, so it becomes a fourth, stray
    // entry at index 3.
    for (const Case& c : {Case{std::nullopt, 0},
                          Case{QStringLiteral("medium"), 1},
                          Case{QStringLiteral("high"), 2},
                          Case{QStringLiteral("extreme"), 3}}) {
        SCOPED_TRACE(c.stored.value_or("absent").toStdString());
        // Each iteration sets or removes the key first, because the end of the previous iteration
        // leaves "low" stored.
        if (c.stored)
            CVSettings::d().set(CVSettings::notchMinRisk.key, *c.stored);
        else
            CVSettings::d().remove(CVSettings::notchMinRisk.key);
        GeneralPane pane(fakeLogin(login));
        QComboBox* menu =
            pane.findChild<MinRiskPicker*>(CVSettings::notchMinRisk.key)->findChild<QComboBox*>(QStringLiteral("menu"));
        EXPECT_EQ(menu->currentIndex(), c.shownIndex);
        // Building the pane leaves the stored value as it was, including leaving an absent key
        // absent.
        EXPECT_EQ(CVSettings::d().string(CVSettings::notchMinRisk.key), c.stored);
        // A stored value no choice holds is listed after them as itself.
        ASSERT_EQ(menu->count(), c.shownIndex == 3 ? 4 : 3);
        if (c.shownIndex == 3) {
            EXPECT_EQ(menu->itemText(3), "extreme (unknown)");
        }
        EXPECT_EQ(menu->itemText(0), "All permissions");
        EXPECT_EQ(menu->itemText(1), "Medium + high risk");
        EXPECT_EQ(menu->itemText(2), "High risk only");
        EXPECT_EQ(menu->width(), 178);
        // setCurrentIndex alone causes the write. Index 2 stores "high", and index 0 stores "low",
        // even though an absent key also shows index 0.
        menu->setCurrentIndex(2);
        EXPECT_EQ(CVSettings::d().string(CVSettings::notchMinRisk.key), std::optional<QString>("high"));
        menu->setCurrentIndex(0);
        EXPECT_EQ(CVSettings::d().string(CVSettings::notchMinRisk.key), std::optional<QString>("low"));
    }
}

TEST(GeneralPaneTest, UndoWindowStoresTheClampedNumberAndShowsIt)
{
    TempHome home;
    bool login = false;
    GeneralPane pane(fakeLogin(login));
    pane.show();
    SecondsField* field = pane.findChild<SecondsField*>(CVSettings::undoSeconds.key);
    // The field starts at "0" when nothing is stored and is laid out 44 pixels wide.
    EXPECT_EQ(field->field()->text(), "0");
    EXPECT_EQ(field->field()->width(), 44);

    struct Case
    {
        QString typed;
        qint64 stored;
        QString shown;
    };
    // The cases run in sequence on one field. -5 is raised to 0, 3600 is kept, "abc" leaves the
    // previous 3600, 0 is kept, and 12 is kept.
    for (const Case& c : {Case{"-5", 0, "0"},
                          Case{"3600", 3600, "3,600"},
                          Case{"abc", 3600, "3,600"},
                          Case{"0", 0, "0"},
                          Case{"12", 12, "12"}}) {
        SCOPED_TRACE(c.typed.toStdString());
        typeAndReturn(field, c.typed);
        EXPECT_EQ(CVSettings::d().integer(CVSettings::undoSeconds.key), std::optional<qint64>(c.stored));
        // The expected text is the stored number in the test's locale, with its own digit
        // grouping.
        EXPECT_EQ(field->field()->text(), QLocale().toString(c.stored));
    }
    // A new pane starts from the last stored value, 12.
    GeneralPane rebuilt(fakeLogin(login));
    EXPECT_EQ(rebuilt.findChild<SecondsField*>(CVSettings::undoSeconds.key)->field()->text(), "12");
}

TEST(GeneralPaneTest, LaunchAtLoginWritesAndRemovesAValidAutostartEntry)
{
    TempHome home;
    // Built with no options, the pane uses the real login handling, which writes this file under
    // the temporary home.
    const fs::path entry = home.path() / "config" / "autostart" / "corvelle.desktop";
    {
        GeneralPane pane;
        EXPECT_FALSE(pane.findChild<CVToggle*>(QStringLiteral("launchAtLogin"))->isOn());
        pane.findChild<CVToggle*>(QStringLiteral("launchAtLogin"))->click();
        ASSERT_TRUE(fs::exists(entry));
        const std::string content = read(entry);
        // The Exec line must hold the test program's own path in double quotes.
        EXPECT_NE(content.find("Exec=\"" + QCoreApplication::applicationFilePath().toStdString() + "\""),
                  std::string::npos);

        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        // The test fails, rather than passes, when the validator is not on the PATH.
        ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate (desktop-file-utils) is needed";
        QProcess validate;
        validate.start(validator, {QString::fromStdString(entry.string())});
        ASSERT_TRUE(validate.waitForFinished(30'000));
        EXPECT_EQ(validate.exitCode(), 0)
            << validate.readAllStandardOutput().toStdString() << validate.readAllStandardError().toStdString();
        // A passing validation must also print nothing on standard output.
        EXPECT_TRUE(validate.readAllStandardOutput().trimmed().isEmpty()) << "no warnings either";
    }
    {
        GeneralPane pane;
        // The second pane takes its starting state from the entry file the first pane wrote.
        EXPECT_TRUE(pane.findChild<CVToggle*>(QStringLiteral("launchAtLogin"))->isOn())
            << "the switch shows the entry that is there";
        pane.findChild<CVToggle*>(QStringLiteral("launchAtLogin"))->click();
        EXPECT_FALSE(fs::exists(entry));
    }
    GeneralPane pane;
    // After the entry is removed, a third pane starts off.
    EXPECT_FALSE(pane.findChild<CVToggle*>(QStringLiteral("launchAtLogin"))->isOn());
}

TEST(GeneralPaneTest, PoliciesEditCreatesAnEmptyListOnlyWhereNothingIs)
{
    TempHome home;
    RecordedOpens opens;
    const fs::path data = home.path() / ".corvelle" / "data";
    // The test creates the data folder before the first click, and the policies path must resolve
    // inside it.
    fs::create_directories(data);
    const fs::path file = Policies::url();
    ASSERT_EQ(file, data / "policies.json");

    GeneralPane pane;
    pane.findChild<QPushButton*>(QStringLiteral("editPoliciesButton"))->click();
    // A missing policies file is created holding exactly "[]".
    EXPECT_EQ(read(file), "[]");
    ASSERT_EQ(opens.opened().size(), 1);
    EXPECT_EQ(opens.opened().front(), QUrl::fromLocalFile(QString::fromStdString(file.string())));

    // An existing file, valid or not, is opened as it is.
    for (const std::string& content : {std::string("[{\"prefix\": \"~/work\"}]"), std::string("{half")}) {
        SCOPED_TRACE(content);
        // The file is truncated and rewritten for each case, including the malformed "{half".
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
        pane.findChild<QPushButton*>(QStringLiteral("editPoliciesButton"))->click();
        EXPECT_EQ(read(file), content);
    }
    // Three opens: the first click plus one for each content case.
    EXPECT_EQ(opens.opened().size(), 3);

    // A link to a missing file is the user's too: nothing is created behind it.
    fs::remove(file);
    const fs::path target = home.path() / "elsewhere.json";
    // The link's target does not exist, so the link dangles. The checks below confirm the target
    // was not created and the link is still a link.
    fs::create_symlink(target, file);
    pane.findChild<QPushButton*>(QStringLiteral("editPoliciesButton"))->click();
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
}

TEST(GeneralPaneTest, SafeListEditKeepsAFileThatDoesNotReadAndOpensIt)
{
    TempHome home;
    RecordedOpens opens;
    fs::create_directories(home.path() / ".corvelle" / "data");
    const fs::path file = SafeList::url();

    GeneralPane pane;
    pane.findChild<QPushButton*>(QStringLiteral("editSafeListButton"))->click();
    EXPECT_NE(read(file).find("git status"), std::string::npos) << "a missing list gets the defaults";
    ASSERT_EQ(opens.opened().size(), 1);
    EXPECT_EQ(opens.opened().front(), QUrl::fromLocalFile(QString::fromStdString(file.string())));

    // The text lacks its closing bracket, so it cannot be read as a list.
    const std::string editing = "[\"git status\", \"npm test\"";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << editing;
    pane.findChild<QPushButton*>(QStringLiteral("editSafeListButton"))->click();
    EXPECT_EQ(read(file), editing) << "the user's unfinished edit is never replaced";
    EXPECT_EQ(opens.opened().size(), 2);
}

TEST(GeneralPaneTest, EditSaysInItsRowWhenNoApplicationOpenedTheFile)
{
    class NoApplication final : public UrlOpener
    {
    protected:
        // Refuses every open, which drives the caption that each row shows when no application
        // opened its file.
        bool openAllowed(const QUrl&) override
        {
            return false;
        }
    };
    TempHome home;
    NoApplication none;
    UrlOpener::setShared(&none);
    fs::create_directories(home.path() / ".corvelle" / "data");
    GeneralPane pane;
    for (QPushButton* button : {pane.findChild<QPushButton*>(QStringLiteral("editSafeListButton")),
                                pane.findChild<QPushButton*>(QStringLiteral("editPoliciesButton"))}) {
        // Each Edit button's parent must be a SettingRow, because the failure message goes into
        // that row's caption.
        auto* row = qobject_cast<SettingRow*>(button->parentWidget());
        ASSERT_NE(row, nullptr);
        const QString before = row->caption()->text();
        button->click();
        // The expected path depends on which of the two buttons is being clicked.
        const QString file = QString::fromStdString(
            (button == pane.findChild<QPushButton*>(QStringLiteral("editSafeListButton")) ? SafeList::url()
                                                                                          : Policies::url())
                .string());
        EXPECT_EQ(row->caption()->text(), QStringLiteral("No application opened it. The file is ") + file);
        EXPECT_NE(row->caption()->text(), before);
    }
    UrlOpener::setShared(nullptr);
}

} // namespace
