// The Sound and Usage panes over the real settings file: stored keys and previews, and the
// usage bridge connected and disconnected through a scripted review on a temporary home.
#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/AlertPresenter.h"
#include "app/services/SoundManager.h"
#include "app/settings/CVToggle.h"
#include "app/settings/SettingRow.h"
#include "app/settings/SoundPane.h"
#include "app/settings/UsagePane.h"
#include "app/shell/HookConnectionReview.h"
#include "core/agents/StatusLineInstaller.h"
#include "platform/RecordingSoundOutput.h"
#include "support/AppTestSupport.h"
#include "support/RecordedAlerts.h"
#include "support/ScriptedReview.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <fstream>

using namespace corvelle;
using namespace corvelle::testing;
namespace fs = std::filesystem;

namespace
{

/// The shared player on a recording output, so a preview obeys "soundEnabled" as in the
/// application and nothing reaches a sound card.
class RecordedPlayer
{
public:
    // The recording output is declared before the player, so it is built first and is ready when
    // the player is constructed on it. Installing the player as the shared one makes the panes and
    // SoundManager::shared() in these tests reach this player and not the application's.
    RecordedPlayer()
        : m_player(output)
    {
        SoundManager::setShared(&m_player);
    }
    // Clears the shared pointer before the player is destroyed, so no later test reaches a player
    // that no longer exists.
    ~RecordedPlayer()
    {
        SoundManager::setShared(nullptr);
    }
    // The tests read `plays` to count previews and check their file and volume, and they set
    // `failPlays` to make each later play fail with a chosen kind of failure.
    RecordingSoundOutput output;

private:
    // This member must stay declared after `output`, because members are built in declaration
    // order and the player is constructed on that output.
    SoundManager m_player;
};

// While the slider is held down, the values it passes through count as one drag in progress. The
// pane stores and previews only on release, at the last value. For example, {600, 450, 400} stores
// 0.4 and plays once at 0.4, and neither 0.6 nor 0.45 is stored or played.
void drag(QSlider* slider, std::initializer_list<int> through)
{
    slider->setSliderDown(true);
    for (const int value : through)
        slider->setValue(value);
    slider->setSliderDown(false);
}

// On an empty home, the pane shows the defaults: theme "chime" at index 0, and volume 0.7 drawn as
// slider value 700 (the slider value is the volume times 1000). The two controls have fixed
// widths, and building the pane writes nothing to the settings file.
TEST(SoundPaneTest, StartsFromTheStoredValuesAndShowsAnUnknownThemeAsItself)
{
    TempHome home;
    RecordedPlayer player;
    {
        SoundPane pane;
        EXPECT_TRUE(pane.findChild<CVToggle*>(CVSettings::soundEnabled.key)->isOn());
        EXPECT_EQ(pane.theme(), "chime");
        EXPECT_EQ(pane.findChild<QComboBox*>(CVSettings::soundTheme.key)->currentIndex(), 0);
        EXPECT_DOUBLE_EQ(pane.volume(), 0.7);
        EXPECT_EQ(pane.findChild<QSlider*>(CVSettings::soundVolume.key)->value(), 700);
        EXPECT_EQ(pane.findChild<QComboBox*>(CVSettings::soundTheme.key)->width(), 140);
        EXPECT_EQ(pane.findChild<QSlider*>(CVSettings::soundVolume.key)->width(), 178);
        EXPECT_FALSE(CVSettings::d().contains(CVSettings::soundTheme.key)) << "building writes nothing";
    }
    // Values stored before a pane is built are the ones it shows. The stored volume 0.25 appears
    // as slider value 250, and "arcade" appears by its display name.
    CVSettings::d().set(CVSettings::soundEnabled.key, false);
    CVSettings::d().set(CVSettings::soundTheme.key, QStringLiteral("arcade"));
    CVSettings::d().set(CVSettings::soundVolume.key, 0.25);
    {
        SoundPane pane;
        EXPECT_FALSE(pane.findChild<CVToggle*>(CVSettings::soundEnabled.key)->isOn());
        EXPECT_EQ(pane.findChild<QComboBox*>(CVSettings::soundTheme.key)->currentText(), "Arcade");
        EXPECT_EQ(pane.findChild<QSlider*>(CVSettings::soundVolume.key)->value(), 250);
    }
    // A theme the combo does not list is shown as "<name> (unknown)". The pane still reports it
    // and the file keeps it, and building the pane plays nothing.
    CVSettings::d().set(CVSettings::soundTheme.key, QStringLiteral("kazoo"));
    SoundPane pane;
    EXPECT_EQ(pane.findChild<QComboBox*>(CVSettings::soundTheme.key)->currentText(), "kazoo (unknown)");
    EXPECT_EQ(pane.theme(), "kazoo");
    EXPECT_EQ(CVSettings::d().string(CVSettings::soundTheme.key), std::optional<QString>("kazoo"));
    EXPECT_TRUE(player.output.plays.empty());
}

TEST(SoundPaneTest, ThemeAndVolumeAreStoredThenPreviewedOnce)
{
    TempHome home;
    RecordedPlayer player;
    SoundPane pane;

    // Each click flips the stored flag and writes it at once: first off, then on again. Neither
    // click plays a sound.
    pane.findChild<CVToggle*>(CVSettings::soundEnabled.key)->click();
    EXPECT_EQ(CVSettings::d().flag(CVSettings::soundEnabled.key), std::optional(false));
    pane.findChild<CVToggle*>(CVSettings::soundEnabled.key)->click();
    EXPECT_EQ(CVSettings::d().flag(CVSettings::soundEnabled.key), std::optional(true));
    EXPECT_TRUE(player.output.plays.empty()) << "toggling plays nothing";

    // Index 2 is "minimal". From the other tests, index 0 is "chime" and index 1 is "arcade".
    // Choosing it stores the key before any preview is played.
    pane.findChild<QComboBox*>(CVSettings::soundTheme.key)->setCurrentIndex(2);
    EXPECT_EQ(CVSettings::d().string(CVSettings::soundTheme.key), std::optional<QString>("minimal"));
    // A tone's first sounding writes its file on a worker: the preview plays once that is done.
    ASSERT_TRUE(spinUntil([&] { return !player.output.plays.empty(); }));
    // Exactly one play, even after spinning: choosing the theme previews it only once. The tone
    // whose file name holds "done" is the one previewed.
    ASSERT_EQ(player.output.plays.size(), 1u);
    EXPECT_NE(player.output.plays.back().file.filename().string().find("done"), std::string::npos);

    // A drag stores and previews once, at release, at the released value.
    drag(pane.findChild<QSlider*>(CVSettings::soundVolume.key), {600, 450, 400});
    // Only the released value, 400, is stored, as 0.4. The second play comes only after spinning,
    // and the count must stay at 2, so the intermediate values produced no previews.
    EXPECT_EQ(CVSettings::d().number(CVSettings::soundVolume.key), std::optional(0.4));
    ASSERT_TRUE(spinUntil([&] { return player.output.plays.size() >= 2; }));
    ASSERT_EQ(player.output.plays.size(), 2u);
    EXPECT_DOUBLE_EQ(player.output.plays.back().volume, 0.4);

    // A click on the track or a key step ends its edit at once.
    pane.findChild<QSlider*>(CVSettings::soundVolume.key)->triggerAction(QAbstractSlider::SliderPageStepAdd);
    const auto stepped = CVSettings::d().number(CVSettings::soundVolume.key);
    ASSERT_TRUE(stepped);
    EXPECT_NEAR(*stepped, 0.4 + pane.findChild<QSlider*>(CVSettings::soundVolume.key)->pageStep() / 1000.0, 1e-9);
    EXPECT_EQ(player.output.plays.size(), 3u);
}

// A preview that cannot be heard says why under the volume; the next one that is heard clears it.
TEST(SoundPaneTest, APreviewThatIsNotHeardSaysSoInThePane)
{
    TempHome home;
    RecordedPlayer player;
    SoundPane pane;
    // A new pane, with nothing played yet, shows no note.
    EXPECT_EQ(pane.note(), "");

    // From here on, every play fails with the no-output kind. The pane shows SoundManager's line
    // for that kind, and not the output's own detail text.
    player.output.failPlays = SoundOutput::Failure{SoundOutput::Failure::Kind::noOutput, "no server"};
    pane.findChild<QComboBox*>(CVSettings::soundTheme.key)->setCurrentIndex(1);
    ASSERT_TRUE(spinUntil([&] { return !pane.note().isEmpty(); }));
    EXPECT_EQ(pane.note(), SoundManager::failureLine(SoundManager::Failure::noOutput));
    // A sound the user did not hear is a problem, drawn as a warning on the card's first row,
    // where it has the card's width.
    const SettingRow* noteRow = nullptr;
    // Walks up from the toggle through its parents to the first SettingRow. That row is the card's
    // first row, and the note appears as its caption.
    for (QWidget* up = pane.findChild<CVToggle*>(); up && !noteRow; up = up->parentWidget())
        noteRow = qobject_cast<SettingRow*>(up);
    ASSERT_TRUE(noteRow);
    EXPECT_EQ(noteRow->caption()->text(), pane.note());
    EXPECT_EQ(noteRow->captionTone(), SettingRow::Tone::warning);

    // With failures cleared, a successful drag empties the note at once, before the play is even
    // recorded. It is still empty after the play is recorded and pending events have run.
    player.output.failPlays.reset();
    drag(pane.findChild<QSlider*>(CVSettings::soundVolume.key), {300});
    EXPECT_EQ(pane.note(), "");
    ASSERT_TRUE(spinUntil([&] { return player.output.plays.size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(pane.note(), "");

    // A playback failure maps to its own line, and the row keeps its warning tone.
    player.output.failPlays = SoundOutput::Failure{SoundOutput::Failure::Kind::playback, "cannot decode"};
    drag(pane.findChild<QSlider*>(CVSettings::soundVolume.key), {500});
    ASSERT_TRUE(spinUntil([&] { return !pane.note().isEmpty(); }));
    EXPECT_EQ(pane.note(), SoundManager::failureLine(SoundManager::Failure::playback));
    EXPECT_EQ(noteRow->captionTone(), SettingRow::Tone::warning);
}

// A sound Corvelle played by itself that found no audio output is said in the pane as soon as it
// opens, as the tray menu says it, and not while sounds are off.
TEST(SoundPaneTest, AnOutputFoundMissingIsSaidAsTheTrayMenuSaysIt)
{
    // A failure on a sound played by the application itself, with no pane open, is remembered by
    // the shared manager. The spin waits until outputMissing() reports it, because the pane reads
    // that state when it is built.
    TempHome home;
    RecordedPlayer player;
    player.output.failPlays = SoundOutput::Failure{SoundOutput::Failure::Kind::noOutput, "no server"};
    SoundManager::shared().play(CVSound::permission);
    ASSERT_TRUE(spinUntil([&] { return SoundManager::shared().outputMissing(); }));

    SoundPane pane;
    EXPECT_EQ(pane.note(), SoundManager::failureLine(SoundManager::Failure::noOutput));
    // Turning sounds off hides the remembered note, and turning them back on shows it again,
    // without any new play.
    pane.findChild<CVToggle*>()->click();
    ASSERT_FALSE(CVSettings::soundEnabled());
    EXPECT_EQ(pane.note(), "");
    pane.findChild<CVToggle*>()->click();
    EXPECT_EQ(pane.note(), SoundManager::failureLine(SoundManager::Failure::noOutput));

    // A pane built while sounds are off shows no note, even though the shared manager still
    // reports the output as missing.
    CVSettings::d().set(CVSettings::soundEnabled.key, false);
    SoundPane silent;
    EXPECT_EQ(silent.note(), "");
}

// With sounds off, the theme (index 1 is "arcade") and the dragged volume (100 is 0.1) are both
// stored, and nothing is played.
TEST(SoundPaneTest, WithSoundsOffChangesAreStoredSilently)
{
    TempHome home;
    RecordedPlayer player;
    CVSettings::d().set(CVSettings::soundEnabled.key, false);
    SoundPane pane;
    pane.findChild<QComboBox*>(CVSettings::soundTheme.key)->setCurrentIndex(1);
    drag(pane.findChild<QSlider*>(CVSettings::soundVolume.key), {100});
    EXPECT_EQ(CVSettings::d().string(CVSettings::soundTheme.key), std::optional<QString>("arcade"));
    EXPECT_EQ(CVSettings::d().number(CVSettings::soundVolume.key), std::optional(0.1));
    EXPECT_TRUE(player.output.plays.empty());
}

// The theme and the volume belong to the alerts switch: while it is off they are disabled and
// their labels dimmed, and they come back with it.
TEST(SoundPaneTest, TheAlertsSwitchDimsTheSettingsBelowIt)
{
    TempHome home;
    RecordedPlayer player;
    CVSettings::d().set(CVSettings::soundEnabled.key, false);
    SoundPane pane;
    auto* alerts = pane.findChild<CVToggle*>(CVSettings::soundEnabled.key);
    // Finds a row by its label text and returns nullptr when no row has that label. The ASSERT
    // below catches a renamed label.
    auto rowOf = [&pane](const char* label) {
        for (SettingRow* row : pane.findChildren<SettingRow*>())
            if (row->label()->text() == QLatin1String(label))
                return row;
        return static_cast<SettingRow*>(nullptr);
    };
    // The switch starts off, so the sequence off, on, off checks the first build and then both
    // directions of change. The switch is clicked only when its state differs from the one wanted.
    for (const bool on : {false, true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        if (alerts->isOn() != on)
            alerts->click();
        for (const char* label : {"Theme", "Volume"}) {
            SCOPED_TRACE(label);
            SettingRow* row = rowOf(label);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->control()->isEnabled(), on);
            // The "Sound alerts" label never dims, so it is the reference colour. When off, a
            // dependent label's alpha must be below half of that reference.
            const QColor shown = row->label()->palette().color(QPalette::WindowText);
            const QColor live = rowOf("Sound alerts")->label()->palette().color(QPalette::WindowText);
            if (on) {
                EXPECT_EQ(shown, live);
            } else {
                EXPECT_LT(shown.alphaF(), 0.5 * live.alphaF());
            }
        }
    }
}

// The limits switch is on for an empty home. One click stores false, and a pane built afterwards
// reads that stored value.
TEST(UsagePaneTest, LimitsSwitchWritesItsKey)
{
    TempHome home;
    UsagePane pane;
    EXPECT_TRUE(pane.findChild<CVToggle*>(CVSettings::showUsageLimits.key)->isOn());
    pane.findChild<CVToggle*>(CVSettings::showUsageLimits.key)->click();
    EXPECT_EQ(CVSettings::d().flag(CVSettings::showUsageLimits.key), std::optional(false));
    UsagePane rebuilt;
    EXPECT_FALSE(rebuilt.findChild<CVToggle*>(CVSettings::showUsageLimits.key)->isOn());
}

TEST(UsagePaneTest, ConnectsAndDisconnectsTheBridgeThroughTheReview)
{
    TempHome home;
    RecordedAlerts alerts;
    // The temp home holds Claude's settings with the user's own status line command, "my-line".
    // The test checks that this command is wrapped and later restored.
    const fs::path settings = home.path() / ".claude" / "settings.json";
    fs::create_directories(settings.parent_path());
    const std::string original = "{\n  \"statusLine\": {\"type\": \"command\", \"command\": \"my-line\"}\n}\n";
    // Written in binary mode, so the later comparisons with read() are byte for byte.
    std::ofstream(settings, std::ios::binary) << original;

    const QString offCaption =
        QStringLiteral("Claude reports its limits to the status line. Corvelle wraps yours to read them.");
    const QString onCaption = QStringLiteral(
        "Connected. Your own status line output is unchanged \u2014 we only tee the rate-limit numbers.");

    UsagePane pane;
    EXPECT_FALSE(pane.connected());
    EXPECT_EQ(pane.findChild<SettingRow*>(QStringLiteral("bridgeRow"))->caption()->text(), offCaption);
    EXPECT_EQ(pane.findChild<QPushButton*>(QStringLiteral("bridgeButton"))->text(), "Connect usage\u2026");
    {
        // A declined review leaves the pane disconnected, leaves its button unchanged and leaves
        // the file byte-identical.
        ScriptedReview review(false);
        pane.findChild<QPushButton*>(QStringLiteral("bridgeButton"))->click();
        EXPECT_EQ(review.asked, 1);
        EXPECT_FALSE(pane.connected());
        EXPECT_EQ(pane.findChild<QPushButton*>(QStringLiteral("bridgeButton"))->text(), "Connect usage\u2026");
        EXPECT_EQ(read(settings), original);
    }
    {
        // An accepted review installs the bridge. The user's command becomes the wrapped command
        // rather than being lost.
        ScriptedReview review(true);
        pane.findChild<QPushButton*>(QStringLiteral("bridgeButton"))->click();
        EXPECT_EQ(review.asked, 1);
    }
    EXPECT_TRUE(StatusLineInstaller::isInstalled());
    EXPECT_TRUE(pane.connected());
    EXPECT_EQ(pane.findChild<SettingRow*>(QStringLiteral("bridgeRow"))->caption()->text(), onCaption);
    EXPECT_EQ(pane.findChild<QPushButton*>(QStringLiteral("bridgeButton"))->text(), "Disconnect\u2026");
    EXPECT_EQ(StatusLineInstaller::currentWrappedCommand(), std::optional<std::string>("my-line"));

    // A new pane reads the connected state from the installer, not from the first pane. So
    // disconnecting here goes through the same review.
    UsagePane reopened;
    EXPECT_TRUE(reopened.connected());
    {
        ScriptedReview review(true);
        reopened.findChild<QPushButton*>(QStringLiteral("bridgeButton"))->click();
    }
    // After disconnecting, the user's own command is back in the file, and no alert was raised
    // anywhere in this flow.
    EXPECT_FALSE(StatusLineInstaller::isInstalled());
    EXPECT_FALSE(reopened.connected());
    EXPECT_EQ(reopened.findChild<QPushButton*>(QStringLiteral("bridgeButton"))->text(), "Connect usage\u2026");
    EXPECT_NE(read(settings).find("my-line"), std::string::npos) << "the user's own status line is back";
    EXPECT_TRUE(alerts.shown.empty());
}

TEST(UsagePaneTest, AFailedPlanIsShownAndTheRowKeepsItsState)
{
    TempHome home;
    RecordedAlerts alerts;
    ScriptedReview review(true);
    // The injected options report the bridge as installed and return a failed plan. The failure is
    // raised as an alert before any review is shown, with the error message as its informative
    // text.
    UsagePane::Options options;
    options.isInstalled = [] { return true; };
    options.plan = [](bool) -> Result<HookChangePlan> { return Error{0, "settings.json is not valid JSON"}; };
    UsagePane pane(options);
    pane.findChild<QPushButton*>(QStringLiteral("bridgeButton"))->click();
    EXPECT_EQ(review.asked, 0);
    ASSERT_EQ(alerts.shown.size(), 1u);
    EXPECT_EQ(alerts.shown.front().message, "Could not update usage bridge");
    EXPECT_EQ(alerts.shown.front().informativeText, "settings.json is not valid JSON");
    // The row keeps its state after a failed plan: it still shows connected, with the disconnect
    // button.
    EXPECT_TRUE(pane.connected());
    EXPECT_EQ(pane.findChild<QPushButton*>(QStringLiteral("bridgeButton"))->text(), "Disconnect\u2026");

    // The real installer's own failure reads the same way.
    const fs::path settings = home.path() / ".claude" / "settings.json";
    fs::create_directories(settings.parent_path());
    // Truncated JSON makes the real installer's plan fail. It raises the same alert, the pane
    // stays disconnected, and the file is left exactly as written.
    std::ofstream(settings, std::ios::binary) << "{\"statusLine\": ";
    UsagePane real;
    real.findChild<QPushButton*>(QStringLiteral("bridgeButton"))->click();
    ASSERT_EQ(alerts.shown.size(), 2u);
    EXPECT_EQ(alerts.shown.back().message, "Could not update usage bridge");
    EXPECT_FALSE(real.connected());
    EXPECT_EQ(read(settings), "{\"statusLine\": ");
}

} // namespace
