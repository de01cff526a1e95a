#pragma once

#include "app/services/NowPlaying.h"
#include "app/services/PlayerApps.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace corvelle
{

class CalendarModel;

/// The widgets page: what is playing, with previous, play/pause and next, beside a calendar card
/// with the month, this week and the next of today's events. Showing the page starts the
/// now-playing poll and loads the calendar; hiding it stops the poll.
class WidgetsView final : public QWidget
{
public:
    /// Starts an installed player, off the GUI thread, and calls `done` on it with the reason
    /// when it did not start.
    using LaunchApp =
        std::function<void(const AppEntry& app, std::function<void(std::optional<QString> failure)> done)>;
    /// Looks the players up, off the GUI thread, and calls `found` on it with what is installed.
    using FindPlayers = std::function<void(std::function<void(const PlayerApps& found)> found)>;

    WidgetsView(NowPlaying& music, CalendarModel& calendar, QWidget* parent = nullptr);
    ~WidgetsView() override;

    void setLaunchApp(LaunchApp launch);
    /// Looks the players up now; until they are found the two buttons are disabled, and a
    /// button whose player is not installed stays disabled with a tool tip that says so.
    void setFindPlayers(FindPlayers find);
    /// What "Allow calendar access" does (the system's privacy settings where there are some).
    void setOpenCalendarSettings(std::function<void()> open);

    /// The texts the cards show now, for tests: the now-playing column, then the calendar line.
    QStringList shownTexts() const;
    /// The play/pause button's symbol.
    QString playSymbol() const;
    /// Presses a transport or launch button by its accessible name ("Previous", "Play/Pause",
    /// "Next", "Music", "Spotify", "Allow calendar access"); false when it is hidden or disabled.
    bool press(const QString& name);
    /// The one-line note under the players after a start or a playback command failed; empty
    /// when none is shown.
    QString playerNote() const;
    /// Shows the note with its detail as tool tip (previews show the page with one).
    void showPlayerNote(const QString& line, const QString& detail);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The parts the constructor builds, each filling its share of `m_parts`.
    QWidget* buildMusicCard();
    void buildPlayingColumn(QWidget* card);
    void buildIdleColumn(QWidget* card);
    QWidget* buildCalendarCard();

    void update();
    void showPlayers(const PlayerApps& apps);
    void launchPlayer(const QString& name, const std::optional<AppEntry>& app);
    void sendCommand(NowPlaying::Command command);

    NowPlaying& m_music;
    CalendarModel& m_calendar;
    LaunchApp m_launch;
    PlayerApps m_players;
    std::function<void()> m_openCalendarSettings;
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace corvelle
