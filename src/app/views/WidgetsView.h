#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace corvelle
{

class CalendarModel;
class NowPlaying;

/// The widgets page: what is playing, with previous, play/pause and next, beside a calendar card
/// with the month, this week and the next of today's events. Showing the page starts the
/// now-playing poll and loads the calendar; hiding it stops the poll.
class WidgetsView final : public QWidget
{
public:
    /// Opens an application by its bundle identifier ("com.spotify.client"); nothing when it is
    /// not installed.
    using LaunchApp = std::function<void(const QString& bundleIdentifier)>;

    WidgetsView(NowPlaying& music, CalendarModel& calendar, QWidget* parent = nullptr);
    ~WidgetsView() override;

    void setLaunchApp(LaunchApp launch);
    /// What "Allow calendar access" does (the system's privacy settings where there are some).
    void setOpenCalendarSettings(std::function<void()> open);

    /// The texts the cards show now, for tests: the now-playing column, then the calendar line.
    QStringList shownTexts() const;
    /// The play/pause button's symbol.
    QString playSymbol() const;
    /// Presses a transport or launch button by its accessible name ("Previous", "Play/Pause",
    /// "Next", "Music", "Spotify", "Allow calendar access").
    bool press(const QString& name);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void update();

    NowPlaying& m_music;
    CalendarModel& m_calendar;
    LaunchApp m_launch;
    std::function<void()> m_openCalendarSettings;
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace corvelle
