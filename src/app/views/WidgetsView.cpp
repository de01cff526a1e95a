/*
 * Builds the widgets page: a music card and a calendar card that share one row equally. Their
 * parts live in one Parts record, which the builders fill once in the constructor. After that,
 * update() reads the player and calendar models and shows, hides or fills each part. Both models'
 * change signals call update(). Showing the page starts the player watch and loads the calendar,
 * and hiding it stops the watch. Launching players, finding which players are installed and
 * opening calendar settings are handed in as functions. press(), shownTexts(), playSymbol() and
 * playerNote() let a caller drive and read the page without real clicks.
 */
#include "app/views/WidgetsView.h"

#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/LayoutIntent.h"
#include "app/kit/PlainText.h"
#include "app/kit/PressFeedbackButton.h"
#include "app/kit/SymbolIcon.h"
#include "app/kit/TextLines.h"
#include "app/prefs/CVSettings.h"
#include "app/services/CalendarModel.h"
#include "app/services/NowPlaying.h"
#include "app/views/CapsuleTextButton.h"
#include "app/views/SymbolButton.h"
#include "app/views/WidgetsText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvelle
{
namespace
{

// The half-point inset keeps the 1-wide border stroke inside the widget, so no side is clipped.
// The fill fades from 7.5 % white at the top to 3.5 % at the bottom.
void paintCardBackground(QWidget& card)
{
    QPainter painter(&card);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(card.rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 14, 14);
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, whiteAt(0.075));
    fill.setColorAt(1, whiteAt(0.035));
    painter.fillPath(shape, fill);
    painter.setPen(QPen(whiteAt(0.06), 1));
    painter.drawPath(shape);
}

// Expanding both ways, so the two cards, each added with stretch 1, split the row's width evenly
// and take its full height.
class Card : public QWidget
{
public:
    explicit Card(QWidget* parent)
        : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        paintCardBackground(*this);
    }
};

// A plain text button in the accent colour.
class TextButton final : public PressFeedbackButton
{
public:
    // The size is measured with the same font that paintContent draws with; the extra 2 covers
    // antialiasing at the right edge. Changing one font without the other would crop or pad the
    // text.
    TextButton(const QString& text, QWidget* parent)
        : PressFeedbackButton(parent)
    {
        setText(text);
        setAccessibleName(text);
        const QFontMetricsF metrics(CVFont::ui(11, QFont::Medium));
        setFixedSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text) + 2)),
                     static_cast<int>(std::ceil(metrics.height())));
    }

protected:
    void paintContent(QPainter& painter) override
    {
        painter.setFont(CVFont::ui(11, QFont::Medium));
        painter.setPen(CVInterfaceStyle::current().accent());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// The widget is 76 + 12 on each side: the art square sits at (6, 4), which leaves room for the
// shadow that spreads around it and drops 2 below.
class Artwork final : public QWidget
{
public:
    explicit Artwork(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(76 + 12, 76 + 12);
        // Album artwork keeps its size; its placeholder glyph is part of the picture.
        LayoutIntent::mark(this, LayoutIntent::kFixedSize);
    }
    void setImage(const QImage& image)
    {
        m_image = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF square(6, 4, 76, 76);
        // A soft shadow below the art.
        for (int i = 6; i >= 1; --i) {
            QPainterPath ring;
            ring.addRoundedRect(
                square.adjusted(-i / 2.0, -i / 2.0 + 2, i / 2.0, i / 2.0 + 2), 12 + i / 2.0, 12 + i / 2.0);
            painter.fillPath(ring, QColor(0, 0, 0, static_cast<int>(0.4 * 255 / 6)));
        }
        // The clip applies to everything drawn after it, the artwork and the placeholder alike, so
        // both get the same rounded corners.
        QPainterPath clip;
        clip.addRoundedRect(square, 12, 12);
        painter.setClipPath(clip);
        if (!m_image.isNull()) {
            // Expanding fills the whole square and lets the clip crop the overflow. A 200 × 100
            // image becomes 152 × 76, centred, and 38 is cut from each side.
            const QSizeF scaled = QSizeF(m_image.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
            const QRectF target(square.center().x() - scaled.width() / 2,
                                square.center().y() - scaled.height() / 2,
                                scaled.width(),
                                scaled.height());
            painter.drawImage(target, m_image);
            return;
        }
        // With no artwork, a dark gradient and a music-note symbol stand in, painted at a fixed
        // 22.
        QLinearGradient fill(square.topLeft(), square.bottomRight());
        fill.setColorAt(0, QColor(59, 63, 107));
        fill.setColorAt(1, QColor(28, 30, 54));
        painter.fillRect(square, fill);
        const double side = SymbolIcon::boxSide(22);
        SymbolIcon::paint(painter,
                          QRectF(square.center().x() - side / 2, square.center().y() - side / 2, side, side),
                          QStringLiteral("music.note"),
                          22,
                          whiteAt(0.55));
    }

private:
    QImage m_image;
};

// The day number's font, bold on today.
QFont dayFont(bool today)
{
    return CVFont::ui(11.5, today ? QFont::Bold : QFont::Normal);
}

// Today's circle: 22 pt, or as large as a two-digit day needs at the current text scale.
double dayCircle()
{
    const QFontMetricsF metrics(dayFont(true));
    return std::max(22.0, std::ceil(std::max(metrics.horizontalAdvance(QStringLiteral("28")) + 4, metrics.height())));
}

// Seven days of this week; today on an accent circle.
class WeekStrip final : public QWidget
{
public:
    explicit WeekStrip(QWidget* parent)
        : QWidget(parent)
    {
        // The height is the narrow weekday row, a 2-point gap and today's circle. paintEvent
        // places the circle at the same symbolHeight + 2 offset.
        const QFontMetricsF symbols(CVFont::ui(8.5, QFont::Normal));
        setFixedHeight(static_cast<int>(std::ceil(symbols.height() + 2 + dayCircle())));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The locale and the date are read on every paint, so a repaint after midnight moves the
        // circle to the new day.
        const QLocale locale;
        const QDate today = QDate::currentDate();
        const auto days = WidgetsText::weekStrip(today, locale);
        // Each of the seven days gets an equal column, and the circle and number are centred in
        // it.
        const double cell = width() / 7.0;
        const QFont symbolFont = CVFont::ui(8.5, QFont::Normal);
        const double symbolHeight = QFontMetricsF(symbolFont).height();
        for (std::size_t i = 0; i < days.size(); ++i) {
            const QRectF column(cell * static_cast<double>(i), 0, cell, height());
            painter.setFont(symbolFont);
            painter.setPen(textAt(0.35));
            painter.drawText(QRectF(column.left(), 0, cell, symbolHeight),
                             Qt::AlignCenter,
                             WidgetsText::weekdaySymbol(days[i], locale));
            const bool isToday = days[i] == today;
            const double side = dayCircle();
            const QRectF circle(column.center().x() - side / 2, symbolHeight + 2, side, side);
            if (isToday) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(CVInterfaceStyle::current().accent());
                painter.drawEllipse(circle);
            }
            painter.setFont(dayFont(isToday));
            // Black reads on the accent circle; the other days use the dimmed text colour.
            painter.setPen(isToday ? QColor(Qt::black) : textAt(0.75));
            painter.drawText(circle, Qt::AlignCenter, locale.toString(days[i].day()));
        }
    }
};

// The event's calendar colour beside its title.
class EventBar final : public QWidget
{
public:
    explicit EventBar(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(3, 26);
    }
    // The colour comes from update() and is drawn as a 3 × 26 rounded bar.
    void setColour(const QColor& colour)
    {
        m_colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        painter.drawRoundedRect(QRectF(rect()), 2, 2);
    }

private:
    QColor m_colour;
};

class ClearLine final : public QWidget
{
public:
    explicit ClearLine(QWidget* parent)
        : QWidget(parent)
    {
        // The minimum width counts the line's height as room for the check symbol, plus the
        // 4-point gap that paintEvent leaves before the words.
        const QFontMetricsF metrics(CVFont::ui(11, QFont::Normal));
        setFixedHeight(static_cast<int>(std::ceil(metrics.height())));
        setMinimumWidth(static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + metrics.height() + 4)));
    }
    static QString text()
    {
        return QStringLiteral("Clear for the rest of today");
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QFont font = CVFont::ui(11, QFont::Normal);
        const QFontMetricsF metrics(font);
        const double side = SymbolIcon::boxSide(CVFont::scaledSize(11));
        SymbolIcon::paint(painter,
                          QRectF(0, (height() - side) / 2, side, side),
                          QStringLiteral("checkmark.circle"),
                          CVFont::scaledSize(11),
                          textAt(0.35));
        painter.setFont(font);
        painter.setPen(textAt(0.35));
        // The baseline y of (height + ascent − descent) / 2 centres the glyphs' ascent-to-descent
        // box vertically in the widget.
        painter.drawText(QPointF(side + 4, (height() + metrics.ascent() - metrics.descent()) / 2), text());
    }
};

// These pointers stay null until buildPlayingColumn, buildIdleColumn and buildMusicCard fill them.
// The widgets themselves are owned by their Qt parents.
struct MusicParts
{
    Artwork* artwork = nullptr;
    QWidget* playingColumn = nullptr;
    LinesLabel* title = nullptr;
    LinesLabel* artist = nullptr;
    SymbolButton* playPause = nullptr;
    QWidget* idleColumn = nullptr;
    CapsuleTextButton* musicApp = nullptr;
    CapsuleTextButton* spotifyApp = nullptr;
    QLabel* note = nullptr;
};

// Filled by buildCalendarCard. update() shows exactly one of none, access, event and clear.
struct CalendarParts
{
    QLabel* month = nullptr;
    QLabel* year = nullptr;
    QLabel* none = nullptr;
    TextButton* access = nullptr;
    QWidget* event = nullptr;
    EventBar* bar = nullptr;
    LinesLabel* eventTitle = nullptr;
    QLabel* eventTime = nullptr;
    ClearLine* clear = nullptr;
};

} // namespace

// The parts of each card, kept with the view so updates and tests reach them.
struct WidgetsView::Parts
{
    MusicParts music;
    CalendarParts calendar;
    // Every clickable button, in the order the builders add them. press() searches this list by
    // accessible name.
    std::vector<PressFeedbackButton*> buttons;
};

// Both cards must be built before the closing update(), which dereferences every part. The signal
// lambdas call this class's update(), which hides QWidget's.
WidgetsView::WidgetsView(NowPlaying& music, CalendarModel& calendar, QWidget* parent)
    : QWidget(parent)
    , m_music(music)
    , m_calendar(calendar)
    , m_parts(std::make_unique<Parts>())
{
    setFixedWidth(CVSettings::effectivePanelWidth());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 4, 20, 12);
    row->setSpacing(10);
    row->addWidget(buildMusicCard(), 1);
    row->addWidget(buildCalendarCard(), 1);

    connect(&m_music, &NowPlaying::changed, this, [this] { update(); });
    connect(&m_music, &NowPlaying::commandFailed, this, [this](const QString& line, const QString& detail) {
        showPlayerNote(line, detail);
    });
    connect(&m_calendar, &CalendarModel::changed, this, [this] { update(); });
    update();
}

// Now playing: the artwork, then the playing column (title, artist, transport) or the idle one
// (the players to start), and a one-line note under whichever shows.
QWidget* WidgetsView::buildMusicCard()
{
    // The two column builders store their widgets in parts.music, and those widgets are stacked
    // just below; update() shows only one of them at a time.
    Parts& parts = *m_parts;
    auto* musicCard = new Card(this);
    auto* musicRow = new QHBoxLayout(musicCard);
    musicRow->setContentsMargins(6, 8, 12, 8);
    musicRow->setSpacing(6);
    parts.music.artwork = new Artwork(musicCard);
    musicRow->addWidget(parts.music.artwork, 0, Qt::AlignVCenter);

    buildPlayingColumn(musicCard);
    buildIdleColumn(musicCard);

    auto* columns = new QVBoxLayout;
    columns->addWidget(parts.music.playingColumn);
    columns->addWidget(parts.music.idleColumn);
    // A start or a command that failed says so here, in one line, under whichever column shows
    // (a player that went away takes the transport with it); the log keeps the detail.
    parts.music.note = plainLabel({}, CVFont::ui(10.5, QFont::Normal), textAt(0.52), musicCard);
    // Word wrap lets a long failure line grow downward instead of widening the card.
    parts.music.note->setWordWrap(true);
    parts.music.note->setVisible(false);
    columns->addWidget(parts.music.note);
    musicRow->addLayout(columns, 1);
    return musicCard;
}

void WidgetsView::buildPlayingColumn(QWidget* card)
{
    Parts& parts = *m_parts;
    parts.music.playingColumn = new QWidget(card);
    auto* playing = new QVBoxLayout(parts.music.playingColumn);
    playing->setContentsMargins(0, 0, 0, 0);
    playing->setSpacing(2);
    playing->addStretch(1);
    parts.music.title = new LinesLabel(parts.music.playingColumn);
    parts.music.title->setMaxLines(1);
    parts.music.title->setFont(CVFont::ui(12.5, QFont::DemiBold));
    parts.music.title->setColor(CVInterfaceStyle::current().text());
    parts.music.artist = new LinesLabel(parts.music.playingColumn);
    parts.music.artist->setMaxLines(1);
    parts.music.artist->setFont(CVFont::ui(11, QFont::Normal));
    parts.music.artist->setColor(textAt(0.52));
    playing->addWidget(parts.music.title);
    playing->addWidget(parts.music.artist);
    playing->addSpacing(3);
    auto* transport = new QHBoxLayout;
    transport->setSpacing(10);
    const auto transportInk = [] { return textAt(0.85); };
    auto* previous = new SymbolButton(QStringLiteral("backward.fill"), 11, 24, transportInk, parts.music.playingColumn);
    previous->setAccessibleName(QStringLiteral("Previous"));
    // Play/Pause is drawn black on a near-white circle; update() swaps its symbol between
    // play.fill and pause.fill.
    parts.music.playPause = new SymbolButton(
        QStringLiteral("play.fill"), 12, 28, [] { return QColor(Qt::black); }, parts.music.playingColumn);
    parts.music.playPause->setAccessibleName(QStringLiteral("Play/Pause"));
    parts.music.playPause->setCircleFill(whiteAt(0.92));
    auto* next = new SymbolButton(QStringLiteral("forward.fill"), 11, 24, transportInk, parts.music.playingColumn);
    next->setAccessibleName(QStringLiteral("Next"));
    connect(previous, &QAbstractButton::clicked, this, [this] { sendCommand(NowPlaying::Command::previous); });
    connect(parts.music.playPause, &QAbstractButton::clicked, this, [this] {
        sendCommand(NowPlaying::Command::playPause);
    });
    connect(next, &QAbstractButton::clicked, this, [this] { sendCommand(NowPlaying::Command::next); });
    transport->addWidget(previous);
    transport->addWidget(parts.music.playPause);
    transport->addWidget(next);
    transport->addStretch(1);
    playing->addLayout(transport);
    playing->addStretch(1);
    // The transport buttons are registered for press() under Previous, Play/Pause and Next.
    parts.buttons.insert(parts.buttons.end(), {previous, parts.music.playPause, next});
}

// Shown while nothing plays: "Not playing" and the players to start.
void WidgetsView::buildIdleColumn(QWidget* card)
{
    Parts& parts = *m_parts;
    parts.music.idleColumn = new QWidget(card);
    auto* idle = new QVBoxLayout(parts.music.idleColumn);
    idle->setContentsMargins(0, 0, 0, 0);
    idle->setSpacing(4);
    idle->addWidget(plainLabel(QStringLiteral("Not playing"),
                               CVFont::ui(12.5, QFont::DemiBold),
                               CVInterfaceStyle::current().text(),
                               parts.music.idleColumn));
    auto* launchers = new QHBoxLayout;
    launchers->setSpacing(6);
    // Disabled until the look-up says which players are installed.
    for (CapsuleTextButton** slot : {&parts.music.musicApp, &parts.music.spotifyApp}) {
        const QString name = slot == &parts.music.musicApp ? QStringLiteral("Music") : QStringLiteral("Spotify");
        auto* button = new CapsuleTextButton(name, parts.music.idleColumn);
        button->setAccessibleName(name);
        button->setEnabled(false);
        // m_players is read at click time, so the buttons use whatever showPlayers stored last,
        // not what was known when they were built.
        connect(button, &QAbstractButton::clicked, this, [this, name] {
            launchPlayer(name, name == QLatin1String("Music") ? m_players.music : m_players.spotify);
        });
        launchers->addWidget(button);
        parts.buttons.push_back(button);
        *slot = button;
    }
    launchers->addStretch(1);
    idle->addLayout(launchers);
}

// The month and year, the week, and today's next event, a line saying the day is clear, or what
// keeps the calendar from showing.
QWidget* WidgetsView::buildCalendarCard()
{
    Parts& parts = *m_parts;
    auto* calendarCard = new Card(this);
    auto* calendarColumn = new QVBoxLayout(calendarCard);
    calendarColumn->setContentsMargins(12, 12, 12, 12);
    calendarColumn->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    parts.calendar.month =
        plainLabel({}, CVFont::ui(14, QFont::DemiBold), CVInterfaceStyle::current().text(), calendarCard);
    parts.calendar.year = plainLabel({}, CVFont::ui(11, QFont::Normal), textAt(0.35), calendarCard);
    header->addWidget(parts.calendar.month, 0, Qt::AlignBaseline);
    header->addWidget(parts.calendar.year, 0, Qt::AlignBaseline);
    header->addStretch(1);
    calendarColumn->addLayout(header);
    calendarColumn->addWidget(new WeekStrip(calendarCard));

    parts.calendar.none =
        plainLabel(WidgetsText::noCalendarText(), CVFont::ui(11, QFont::Normal), textAt(0.35), calendarCard);
    calendarColumn->addWidget(parts.calendar.none);

    parts.calendar.access = new TextButton(QStringLiteral("Allow calendar access"), calendarCard);
    // A click does nothing until setOpenCalendarSettings has supplied a function.
    connect(parts.calendar.access, &QAbstractButton::clicked, this, [this] {
        if (m_openCalendarSettings)
            m_openCalendarSettings();
    });
    parts.buttons.push_back(parts.calendar.access);
    calendarColumn->addWidget(parts.calendar.access);

    parts.calendar.event = new QWidget(calendarCard);
    auto* eventRow = new QHBoxLayout(parts.calendar.event);
    eventRow->setContentsMargins(0, 0, 0, 0);
    eventRow->setSpacing(6);
    parts.calendar.bar = new EventBar(parts.calendar.event);
    eventRow->addWidget(parts.calendar.bar, 0, Qt::AlignVCenter);
    auto* eventText = new QVBoxLayout;
    eventText->setSpacing(1);
    parts.calendar.eventTitle = new LinesLabel(parts.calendar.event);
    parts.calendar.eventTitle->setMaxLines(1);
    parts.calendar.eventTitle->setFont(CVFont::ui(11.5, QFont::DemiBold));
    parts.calendar.eventTitle->setColor(CVInterfaceStyle::current().text());
    parts.calendar.eventTime = plainLabel({}, CVFont::ui(10.5, QFont::Normal), textAt(0.52), parts.calendar.event);
    eventText->addWidget(parts.calendar.eventTitle);
    eventText->addWidget(parts.calendar.eventTime);
    eventRow->addLayout(eventText, 1);
    calendarColumn->addWidget(parts.calendar.event);

    parts.calendar.clear = new ClearLine(calendarCard);
    calendarColumn->addWidget(parts.calendar.clear);
    calendarColumn->addStretch(1);
    return calendarCard;
}

// Defined here, where Parts is a complete type, so the unique_ptr can delete it.
WidgetsView::~WidgetsView() = default;

void WidgetsView::setLaunchApp(LaunchApp launch)
{
    m_launch = std::move(launch);
}

// `find` may answer later. The QPointer drops the answer if the view is gone by then. With an
// empty `find`, the launcher buttons stay disabled.
void WidgetsView::setFindPlayers(FindPlayers find)
{
    if (!find)
        return;
    QPointer<WidgetsView> self(this);
    find([self](const PlayerApps& found) {
        if (self)
            self->showPlayers(found);
    });
}

// A launcher is enabled only when its player was found and a launch function is already set. A
// launch function set after this runs leaves the buttons disabled until showPlayers runs again.
void WidgetsView::showPlayers(const PlayerApps& apps)
{
    m_players = apps;
    // The rows hold references into `apps`, which outlives the loop. The missing text becomes the
    // tooltip of a disabled button.
    const struct
    {
        CapsuleTextButton* button;
        const std::optional<AppEntry>& app;
        QString missing;
    } rows[] = {
        {m_parts->music.musicApp,
         apps.music,
         QStringLiteral("No audio player is set up to open music on this computer")},
        {m_parts->music.spotifyApp, apps.spotify, QStringLiteral("Spotify is not installed")},
    };
    for (const auto& row : rows) {
        row.button->setEnabled(row.app.has_value() && m_launch);
        row.button->setToolTip(row.app ? QStringLiteral("Opens %1").arg(row.app->id) : row.missing);
    }
}

// An old note is hidden before the attempt. Failure arrives through the callback, possibly later,
// and is shown only if the view still exists; success leaves the note hidden.
void WidgetsView::launchPlayer(const QString& name, const std::optional<AppEntry>& app)
{
    if (!app || !m_launch)
        return;
    m_parts->music.note->setVisible(false);
    QPointer<WidgetsView> self(this);
    m_launch(*app, [self, name](std::optional<QString> failure) {
        if (self && failure)
            self->showPlayerNote(QStringLiteral("%1 could not be started.").arg(name), *failure);
    });
}

// The note is cleared first; if the command fails, NowPlaying::commandFailed brings a fresh note
// back through showPlayerNote.
void WidgetsView::sendCommand(NowPlaying::Command command)
{
    m_parts->music.note->setVisible(false);
    m_music.send(command);
}

void WidgetsView::showPlayerNote(const QString& line, const QString& detail)
{
    m_parts->music.note->setText(line);
    // The card shows only the short line; the detail is reachable as the tooltip.
    m_parts->music.note->setToolTip(plainToolTip(detail));
    m_parts->music.note->setVisible(true);
}

QString WidgetsView::playerNote() const
{
    // isVisibleTo(this) judges the note's own visibility relative to the view, so the answer holds
    // even while the page itself is hidden.
    return m_parts->music.note->isVisibleTo(this) ? m_parts->music.note->text() : QString();
}

void WidgetsView::setOpenCalendarSettings(std::function<void()> open)
{
    m_openCalendarSettings = std::move(open);
}

// The calendar reloads on every show. Only the player watch is stopped on hide; the calendar is
// left as loaded.
void WidgetsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_music.start();
    m_calendar.load();
}

void WidgetsView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_music.stop();
}

void WidgetsView::update()
{
    Parts& parts = *m_parts;
    // Whether a player app is present picks the column. The title, artist and play symbol are
    // updated even while the idle column hides them.
    const bool hasSource = m_music.app().has_value();
    parts.music.artwork->setImage(m_music.artwork());
    parts.music.playingColumn->setVisible(hasSource);
    parts.music.idleColumn->setVisible(!hasSource);
    parts.music.title->setText(m_music.title());
    parts.music.artist->setText(m_music.artist());
    parts.music.playPause->setSymbol(m_music.playing() ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"));

    const QLocale locale;
    const QDate today = QDate::currentDate();
    parts.calendar.month->setText(WidgetsText::monthName(today, locale));
    parts.calendar.year->setText(QString::number(today.year()));
    // nextEvent comes back only when the calendar is available, access is granted and events is
    // non-empty, so front() below has an element.
    const auto line = WidgetsText::calendarLine(m_calendar.unavailable(), m_calendar.denied(), m_calendar.events());
    parts.calendar.none->setVisible(line == WidgetsText::CalendarLine::noCalendar);
    parts.calendar.access->setVisible(line == WidgetsText::CalendarLine::askForAccess);
    parts.calendar.event->setVisible(line == WidgetsText::CalendarLine::nextEvent);
    parts.calendar.clear->setVisible(line == WidgetsText::CalendarLine::clear);
    if (line == WidgetsText::CalendarLine::nextEvent) {
        const CalendarEvent& first = m_calendar.events().front();
        parts.calendar.eventTitle->setText(WidgetsText::eventTitle(first));
        parts.calendar.eventTime->setText(WidgetsText::eventTime(first, locale));
        // The calendar's colour string is parsed by QColor. An empty or unparseable string is
        // invalid and falls back to the accent.
        const QColor colour(QString::fromStdString(first.calendarColour));
        parts.calendar.bar->setColour(colour.isValid() ? colour : CVInterfaceStyle::current().accent());
    }
    // After the parts are set, the view itself is scheduled for a repaint.
    QWidget::update();
}

QStringList WidgetsView::shownTexts() const
{
    const Parts& parts = *m_parts;
    QStringList texts;
    // The idle column's label is not kept among the parts, so its fixed words are repeated here.
    // The calendar branch follows the same visibility that update() set.
    if (m_music.app())
        texts << parts.music.title->text() << parts.music.artist->text();
    else
        texts << QStringLiteral("Not playing");
    if (parts.calendar.none->isVisibleTo(this))
        texts << parts.calendar.none->text();
    else if (parts.calendar.access->isVisibleTo(this))
        texts << parts.calendar.access->text();
    else if (parts.calendar.event->isVisibleTo(this))
        texts << parts.calendar.eventTitle->text() << parts.calendar.eventTime->text();
    else
        texts << ClearLine::text();
    return texts;
}

QString WidgetsView::playSymbol() const
{
    return m_parts->music.playPause->symbol();
}

// Only the first button whose accessible name matches, that is visible within the view and that is
// enabled gets clicked. Clicking emits the same clicked signal a real press would. Returns false
// when no such button exists, for example while the launchers are still disabled.
bool WidgetsView::press(const QString& name)
{
    for (PressFeedbackButton* button : m_parts->buttons) {
        if (button->accessibleName() == name && button->isVisibleTo(this) && button->isEnabled()) {
            button->click();
            return true;
        }
    }
    return false;
}

} // namespace corvelle
