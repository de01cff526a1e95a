#include "app/settings/SettingsRoot.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/DarkPalette.h"
#include "app/kit/FontSpec.h"
#include "app/kit/KeptWindow.h"
#include "app/kit/MoreText.h"
#include "app/kit/PixelGhost.h"
#include "app/kit/PlainText.h"
#include "app/kit/ScrollCue.h"
#include "app/kit/Shapes.h"
#include "app/kit/SpriteView.h"
#include "app/prefs/CVSettings.h"
#include "app/services/QtScheduler.h"
#include "app/settings/IconTile.h"
#include "app/settings/PaneFactory.h"
#include "app/settings/PaneHeader.h"
#include "app/settings/SectionCard.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvelle
{

namespace
{

const QColor kSidebarBackground(9, 9, 11);
const QColor kWindowBackground = QColor::fromRgbF(0.05f, 0.05f, 0.06f);

// Dark throughout, with the style's accent on switches, menus and sliders. The accent is read
// once: a later style change recolours the panes as they are rebuilt, not the window's tint.
QPalette windowPalette()
{
    QPalette palette = darkPalette();
    palette.setColor(QPalette::Window, kWindowBackground);
    return palette;
}

void setTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

// A flat panel of one colour, edge to edge.
class Fill final : public QWidget
{
public:
    Fill(QColor colour, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_colour(colour)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), m_colour);
    }

private:
    QColor m_colour;
};

QFont titleFont(bool selected)
{
    return FontSpec{CVFont::scaledSize(12.5), selected ? QFont::DemiBold : QFont::Normal, FontDesign::standard}
        .toQFont();
}

// One pane in the sidebar: its tile and title on a rounded highlight while it is the one shown.
// The whole row takes the click.
class SidebarButton final : public QAbstractButton
{
public:
    SidebarButton(Pane pane, QWidget* parent)
        : QAbstractButton(parent)
    {
        setCheckable(true);
        setAccessibleName(Panes::title(pane));
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 5, 8, 5);
        row->setSpacing(9);
        auto* tile = new IconTile(pane, CVFont::scaledSize(20), this);
        tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(tile, 0, Qt::AlignVCenter);
        m_title = new QLabel(Panes::title(pane), this);
        m_title->setTextFormat(Qt::PlainText);
        // Room for the title in its selected weight, so choosing a pane never cuts its title.
        m_title->setMinimumWidth(QFontMetrics(titleFont(true)).horizontalAdvance(m_title->text()) + 1);
        m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_title, 1, Qt::AlignVCenter);
        showSelected(false);
    }

    void showSelected(bool selected)
    {
        setChecked(selected);
        m_title->setFont(titleFont(selected));
        const QColor text = CVInterfaceStyle::current().text();
        setTextColour(m_title, selected ? text : CVColor::scaledAlpha(text, 0.52));
        update();
    }

    QSize sizeHint() const override
    {
        return layout()->sizeHint();
    }

protected:
    // Which pane is shown is the window's decision, not the click's.
    void nextCheckState() override {}

    void paintEvent(QPaintEvent*) override
    {
        if (!isChecked())
            return;
        QPainter painter(this);
        Shapes::fillRoundedRect(painter, QRectF(rect()), 8, QColor::fromRgbF(1, 1, 1, 0.09f));
    }

private:
    QLabel* m_title = nullptr;
};

QLabel* groupHeading(const QString& text, QWidget* parent)
{
    QFont font = CVFont::mono(9.5, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
    QLabel* label = plainLabel(text, font, CVColor::scaledAlpha(CVInterfaceStyle::current().text(), 0.35), parent);
    label->setContentsMargins(8, 14, 8, 4);
    ScrollCue::markWhole(label);
    return label;
}

// The parts of a pane that read as one line or paragraph: the cue's bands hide them whole
// rather than cut them. A section marks its own title, rows and footnote; the pane's other
// parts (a note, a button row between sections) are marked here, those that hold sections
// left to their sections.
void markWholeParts(QWidget* content)
{
    for (QWidget* part : content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (qobject_cast<SectionCard*>(part))
            continue;
        if (part->findChildren<SectionCard*>().isEmpty())
            ScrollCue::markWhole(part);
        else
            markWholeParts(part);
    }
}

// A part too tall for a band to hide whole (a box of notes, a grid of style pictures) is cut
// between the texts and buttons inside it instead, never through one of them.
void markWholeInside(QWidget* content)
{
    for (QWidget* widget : content->findChildren<QWidget*>())
        if (qobject_cast<QLabel*>(widget) || qobject_cast<QAbstractButton*>(widget))
            ScrollCue::markWhole(widget);
}

} // namespace

SettingsRoot::SettingsRoot(PaneServices services, QWidget* parent)
    : QWidget(parent)
    , m_services(services)
    , m_clock(new QtScheduler(this))
{
    setPalette(windowPalette());
    setAutoFillBackground(true);
    build();
    select(Pane::general);
    // A new text size reaches the open window at once (it is usually chosen in this very window):
    // kept as built, its labels would stay at the old size while the glyphs drawn at paint time
    // took the new one.
    CVSettings::contentScale.follow(this, [this] { rebuild(); });
}

void SettingsRoot::build()
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    QWidget* sidebar = buildSidebar();
    // The sidebar scrolls too where a short screen leaves the window less than its rows need.
    auto* sideScroll = new QScrollArea(this);
    sideScroll->setFrameShape(QFrame::NoFrame);
    sideScroll->setWidgetResizable(true);
    sideScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sideScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sideScroll->setWidget(sidebar);
    ScrollCue::attach(sideScroll, kSidebarBackground);
    // The fade alone is lost on the dark sidebar: the cue says how many panes are cut off.
    ScrollCue::setWords(sideScroll, [sideScroll] {
        return wordsBelow(ScrollCue::itemsBelow(sideScroll), QStringLiteral("pane"), QStringLiteral("panes"));
    });
    // Scrolled, the panes gone past the top are counted too: the first of them may be the one
    // whose page is open.
    ScrollCue::setWordsAbove(sideScroll, [sideScroll] {
        return moreText(ScrollCue::itemsAbove(sideScroll),
                        QStringLiteral("pane"),
                        QStringLiteral("panes"),
                        QStringLiteral("above"));
    });
    row->addWidget(sideScroll);

    auto* rule = new Fill(QColor::fromRgbF(1, 1, 1, 0.06f), this);
    rule->setFixedWidth(1);
    row->addWidget(rule);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("paneScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* column = new Fill(CVInterfaceStyle::current().surface());
    m_column = new QVBoxLayout(column);
    m_column->setContentsMargins(26, 14, 26, 26);
    m_column->setSpacing(20);
    m_column->addStretch(1);
    m_scroll->setWidget(column);
    // No scroll bar: a fade into the pane's colour at the cut edge shows that the pane goes on.
    ScrollCue::attach(m_scroll, CVInterfaceStyle::current().surface());
    // A cut often falls on a card's dark edge or the space between cards, where a fade shows
    // nothing: the cue also says in words what lies below.
    ScrollCue::setWords(m_scroll, [scroll = m_scroll] {
        const QWidget* viewport = scroll->viewport();
        int below = 0;
        if (const QWidget* content = scroll->widget())
            for (const SectionCard* card : content->findChildren<SectionCard*>())
                if (card->isVisibleTo(content)
                    && card->mapTo(viewport, QPoint(0, 0)).y() > viewport->height() - ScrollCue::kFade)
                    ++below;
        return wordsBelow(below, QStringLiteral("section"), QStringLiteral("sections"));
    });
    // Scrolled, the cut at the top falls as often between cards, or over the pane's header gone
    // above: said in words too.
    ScrollCue::setWordsAbove(m_scroll, [scroll = m_scroll] {
        const QWidget* viewport = scroll->viewport();
        int above = 0;
        if (const QWidget* content = scroll->widget())
            for (const SectionCard* card : content->findChildren<SectionCard*>())
                if (card->isVisibleTo(content)
                    && card->mapTo(viewport, QPoint(0, card->height())).y() < ScrollCue::kFade)
                    ++above;
        return above > 0
                   ? moreText(above, QStringLiteral("section"), QStringLiteral("sections"), QStringLiteral("above"))
                   : QStringLiteral("More above");
    });
    row->addWidget(m_scroll, 1);

    // Large text makes the sidebar's rows taller and wider: the window grows to hold them all,
    // and the pane's column grows with the text as well. A screen too small for that takes the
    // window as large as it fits, and the panes scroll (`fitTo`).
    const QSize needed = sidebar->minimumSizeHint();
    const auto scaled = [](int size) { return static_cast<int>(std::lround(CVFont::scaledSize(size))); };
    sidebar->setFixedWidth(std::max(kSidebarWidth, needed.width()));
    sideScroll->setFixedWidth(sidebar->width());
    m_size = QSize(std::max(scaled(kWidth), scaled(kWidth - kSidebarWidth) + sidebar->width()),
                   std::max(scaled(kHeight), needed.height()));
    if (m_available)
        m_size = fittedWindowSize(m_size, *m_available);
    setFixedSize(m_size);
}

void SettingsRoot::rebuild()
{
    // Where the page stood, as a share of how far it scrolls: the page built at the new size,
    // longer or shorter, opens at the same place rather than back at its top.
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    const double place = bar->maximum() > 0 ? double(bar->value()) / bar->maximum() : 0.0;
    // A shown window grows where it stands: fitted to the screen it is on now, which it may
    // have been moved to since it opened.
    const bool shown = isWindow() && isVisible();
    if (shown)
        if (const QRect area = screenAreaOf(*this); !area.isEmpty())
            m_available = area;
    // The change usually comes from the Display pane's own menu, whose handler is still running:
    // the parts built at the old size go once it has returned, hidden until then.
    for (QWidget* part : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (part->isWindow())
            continue;
        part->hide();
        part->deleteLater();
    }
    delete layout();
    m_buttons.clear();
    m_header = nullptr;
    m_content = nullptr;
    build();
    // The same pane, built afresh from the stored settings at the new size.
    select(m_selected);
    // Grown past the screen's edge, it comes back onto the screen whole.
    if (shown && m_available)
        keepInArea(*this, *m_available);
    keepPlace(place);
}

void SettingsRoot::keepPlace(double place)
{
    QScrollBar* bar = m_scroll->verticalScrollBar();
    const auto apply = [bar, place] { bar->setValue(static_cast<int>(std::lround(place * bar->maximum()))); };
    apply();
    // The new parts show, and the page takes its new length, over the next turns of the event
    // loop: the page is held at its place through them, until the user moves it or picks a pane.
    auto* hold = new QObject(bar);
    connect(bar, &QScrollBar::rangeChanged, hold, apply);
    connect(bar, &QAbstractSlider::actionTriggered, hold, [hold] { hold->deleteLater(); });
    m_placeHold = hold;
}

void SettingsRoot::fitTo(const QRect& available)
{
    m_available = available;
    m_size = fittedWindowSize(m_size, available);
    setFixedSize(m_size);
}

SettingsRoot::~SettingsRoot() = default;

QSize SettingsRoot::sizeHint() const
{
    return m_size;
}

QWidget* SettingsRoot::buildSidebar()
{
    auto* sidebar = new Fill(kSidebarBackground, this);
    sidebar->setFixedWidth(kSidebarWidth);
    auto* items = new QVBoxLayout(sidebar);
    items->setContentsMargins(8, 0, 8, 0);
    items->setSpacing(2);

    auto* header = new QWidget(sidebar);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 14, 14, 14);
    headerRow->setSpacing(9);
    headerRow->addWidget(
        SpriteView::ghost(
            *m_clock, PixelGhost{PixelGhost::Mood::working, 1.5 * CVFont::contentScaleFactor(), false}, header)
            .release(),
        0,
        Qt::AlignVCenter);
    QLabel* name = plainLabel(QStringLiteral("Corvelle"),
                              FontSpec{CVFont::scaledSize(14), QFont::DemiBold, FontDesign::standard}.toQFont(),
                              CVInterfaceStyle::current().text(),
                              header);
    headerRow->addWidget(name, 1, Qt::AlignVCenter);
    // The header and the group headings (`groupHeading`) are hidden whole under the cue's words,
    // as the panes are, never cut through their letters.
    ScrollCue::markWhole(header);
    items->addWidget(header);

    addGroup(items, Panes::setup());
    items->addWidget(groupHeading(QStringLiteral("ADVANCED"), sidebar));
    addGroup(items, Panes::advanced());
    items->addWidget(groupHeading(QStringLiteral("APP"), sidebar));
    addGroup(items, Panes::app());
    items->addStretch(1);
    return sidebar;
}

QString SettingsRoot::wordsBelow(int hidden, const QString& one, const QString& many)
{
    return hidden > 0 ? moreText(hidden, one, many, QStringLiteral("below")) : QStringLiteral("More below");
}

void SettingsRoot::addGroup(QVBoxLayout* sidebar, const std::vector<Pane>& panes)
{
    for (Pane pane : panes) {
        auto* button = new SidebarButton(pane, sidebar->parentWidget());
        ScrollCue::markItem(button);
        connect(button, &QAbstractButton::clicked, this, [this, pane] { select(pane); });
        sidebar->addWidget(button);
        m_buttons[pane] = button;
    }
}

QAbstractButton* SettingsRoot::sidebarButton(Pane pane) const
{
    const auto found = m_buttons.find(pane);
    return found == m_buttons.end() ? nullptr : found->second;
}

void SettingsRoot::select(Pane pane)
{
    delete m_placeHold.data();
    m_selected = pane;
    for (const auto& [each, button] : m_buttons)
        static_cast<SidebarButton*>(button)->showSelected(each == pane);

    // The previous pane ends with its state; the new one starts from the stored settings.
    delete m_header;
    delete m_content;
    QWidget* column = m_scroll->widget();
    m_header = new PaneHeader(pane, column);
    m_header->setObjectName(QStringLiteral("paneHeader"));
    ScrollCue::markWhole(m_header);
    m_column->insertWidget(0, m_header);
    // Null for a pane with no content yet.
    m_content = buildPaneContent(pane, m_services, column);
    if (m_content) {
        m_content->setObjectName(QStringLiteral("paneContent"));
        markWholeParts(m_content);
        markWholeInside(m_content);
        m_column->insertWidget(1, m_content);
    }
    m_scroll->verticalScrollBar()->setValue(0);
}

} // namespace corvelle
