/*
 * Registers two preview views with their named states: a sheet of the shared controls, and a
 * link-chip row fed with real files. Each view is a factory that takes the state's fixture object.
 * The controls' states carry only settings, the interface style and the text scale, so the same
 * sheet is rebuilt under each. Widgets are parented to the card, which the returned unique_ptr
 * owns, so they are destroyed with it.
 */
#include "app/kit/ControlPreviews.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/HeaderIconButton.h"
#include "app/kit/ImageThumb.h"
#include "app/kit/JumpPill.h"
#include "app/kit/LayoutIntent.h"
#include "app/kit/LinkChipRow.h"
#include "app/kit/PillCluster.h"
#include "app/kit/PreviewRegistry.h"
#include "app/kit/SessionTimelineButton.h"
#include "app/kit/SideBadge.h"
#include "app/kit/TerminalIcon.h"
#include "app/kit/ThumbnailLoader.h"
#include "app/kit/WideButton.h"
#include "core/base/Dates.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <memory>

namespace corvelle
{

namespace
{

// One fixed width for every card, so long titles and stretches hit the same limit under every
// style and scale.
constexpr int kWidth = 380;

// A dark card like the panel's, in the current style's surface colour.
class PreviewCard : public QWidget
{
public:
    PreviewCard()
    {
        // The layout is installed on the card here; column() depends on that when it casts
        // layout() back to QVBoxLayout.
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(10);
    }
    QVBoxLayout* column() const
    {
        return static_cast<QVBoxLayout*>(layout());
    }
    QHBoxLayout* addRow()
    {
        // Each row is a horizontal layout appended below the previous one, with 6 between its
        // widgets.
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        column()->addLayout(row);
        return row;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The style is read at each paint, not stored, so the card shows whatever style is set
        // when it is drawn.
        painter.fillRect(rect(), CVInterfaceStyle::current().surface());
    }
};

// The fixture goes unused; this view's states differ only in their "settings" entries.
std::unique_ptr<QWidget> controlsSheet(const QJsonObject&)
{
    auto card = std::make_unique<PreviewCard>();
    card->setFixedWidth(kWidth);

    QHBoxLayout* top = card->addRow();
    top->addWidget(new SessionTimelineButton({}, card.get()));
    // The two badges cover a named source and an empty one. The stretch then pushes the two header
    // buttons to the right edge.
    top->addWidget(new SideBadge(QStringLiteral("claude"), card.get()));
    top->addWidget(new SideBadge(QString(), card.get()));
    top->addWidget(new JumpPill(JumpRequest{}, card.get()));
    top->addStretch(1);
    top->addWidget(new HeaderIconButton(QStringLiteral("gearshape.fill"),
                                        CVInterfaceStyle::current().text(),
                                        QStringLiteral("Settings"),
                                        {},
                                        card.get()));
    top->addWidget(
        new HeaderIconButton(QStringLiteral("xmark"), CVColor::stop(), QStringLiteral("Close"), {}, card.get()));

    // One clock reading for all clusters, so their ages are exact offsets: 330 s (5.5 minutes), 3
    // hours, 40 days and zero.
    const double now = nowUnix();
    QHBoxLayout* clusters = card->addRow();
    // The two requests differ: one has both a terminal and a tty, the other only a terminal.
    JumpRequest local;
    local.terminal = "xterm";
    local.tty = "/dev/pts/3";
    clusters->addWidget(new PillCluster(QStringLiteral("claude"), local, true, now - 330, card.get()));
    clusters->addStretch(1);
    JumpRequest unknown;
    unknown.terminal = "tmux";
    clusters->addWidget(new PillCluster(QStringLiteral("codex"), unknown, true, now - 3 * 3600, card.get()));

    QHBoxLayout* ages = card->addRow();
    ages->addWidget(new PillCluster(QStringLiteral("gemini"), JumpRequest{}, false, now - 40 * 86400, card.get()));
    ages->addWidget(new PillCluster(QStringLiteral("gemini"), JumpRequest{}, false, now, card.get()));
    ages->addWidget(new TerminalIcon(QStringLiteral("Ghostty"), card.get()));
    ages->addStretch(1);

    card->column()->addWidget(
        new WideButton(QStringLiteral("Allow once"), WideButton::Kind::primary, QStringLiteral("^A"), {}, card.get()));
    card->column()->addWidget(
        new WideButton(QStringLiteral("Deny"), WideButton::Kind::deny, QStringLiteral("^D"), {}, card.get()));
    card->column()->addWidget(
        new WideButton(QStringLiteral("Always allow"), WideButton::Kind::always, std::nullopt, {}, card.get()));
    // A title wider than any row (an agent's long suggestion): it keeps one line, cut with an
    // ellipsis clear of the hint. The cut is what this button shows.
    auto* tooLong =
        new WideButton(QStringLiteral("Bypass permissions for the rest of this very long session of the agent"),
                       WideButton::Kind::danger,
                       QStringLiteral("^B"),
                       {},
                       card.get());
    LayoutIntent::mark(tooLong, LayoutIntent::kCuts);
    card->column()->addWidget(tooLong);
    return card;
}

// Writes a small picture and an HTML page to a folder that lives as long as the preview.
class ChipRowPreview final : public PreviewCard
{
public:
    // The folder is a member, built before this body runs, so its files exist while the row lives;
    // the temporary directory is removed with the preview.
    explicit ChipRowPreview(bool imagesOnly)
    {
        setFixedWidth(kWidth);
        const QString shot = m_folder.filePath(QStringLiteral("screenshot.png"));
        const QString page = m_folder.filePath(QStringLiteral("report.html"));
        // A 640 × 360 gradient with three pale bars, enough shape to be seen in a thumbnail.
        QImage picture(640, 360, QImage::Format_ARGB32);
        {
            QPainter painter(&picture);
            QLinearGradient gradient(0, 0, 640, 360);
            gradient.setColorAt(0, QColor(40, 70, 120));
            gradient.setColorAt(1, QColor(200, 110, 60));
            painter.fillRect(picture.rect(), gradient);
            painter.fillRect(QRect(40, 40, 260, 28), QColor(255, 255, 255, 200));
            painter.fillRect(QRect(40, 90, 420, 16), QColor(255, 255, 255, 120));
            painter.fillRect(QRect(40, 120, 360, 16), QColor(255, 255, 255, 120));
        }
        picture.save(shot);
        // Opening for writing creates the page as an empty file; the temporary QFile closes it at
        // the end of the statement.
        QFile(page).open(QIODevice::WriteOnly);

        // The text names both files and a web address, so the row has two local paths and one URL
        // to work on.
        const QString text =
            QStringLiteral("Wrote the report to %1 (see %2), docs at https://localhost:3000/docs.").arg(page, shot);
        auto* row = new LinkChipRow(text, imagesOnly, this);
        // Read at once so the picture is in the preview, which is taken before a worker could
        // hand the image back.
        for (ImageThumb* thumb : row->thumbnails())
            thumb->setImage(ThumbnailLoader::load(thumb->url().toLocalFile(), int(ImageThumb::kMaxHeight) * 2));
        column()->addWidget(row);
    }

private:
    QTemporaryDir m_folder;
};

} // namespace

// Each view is added before its states, which refer to it by the same name.
void registerControlPreviews(PreviewRegistry& registry)
{
    registry.addView(
        QStringLiteral("controls"),
        QStringLiteral("badges, jump pill, terminal icons, pill clusters, header buttons and decision buttons"),
        controlsSheet);
    // One state per style, named by its raw value and setting only interfaceStyle to it, so four
    // states in allCases order.
    for (const auto& style : CVInterfaceStyle::allCases()) {
        registry.addState(QStringLiteral("controls"),
                          style.rawValue(),
                          QJsonObject{{QStringLiteral("settings"),
                                       QJsonObject{{QStringLiteral("interfaceStyle"), style.rawValue()}}}});
    }
    // Pairs classic with contentScale 1.6, the top of CVFont's clamp range, so the sheet is also
    // seen at its largest text.
    registry.addState(QStringLiteral("controls"),
                      QStringLiteral("classic-scale-1-6"),
                      QJsonObject{{QStringLiteral("settings"),
                                   QJsonObject{{QStringLiteral("interfaceStyle"), QStringLiteral("classic")},
                                               {QStringLiteral("contentScale"), 1.6}}}});

    registry.addView(QStringLiteral("link-chips"),
                     QStringLiteral("a link-chip row from agent text; fixture key \"imagesOnly\""),
                     [](const QJsonObject& fixture) {
                         // A missing "imagesOnly" key reads as false through QJsonValue::toBool;
                         // the first state relies on that with its empty fixture.
                         return std::make_unique<ChipRowPreview>(fixture.value(QStringLiteral("imagesOnly")).toBool());
                     });
    registry.addState(QStringLiteral("link-chips"), QStringLiteral("thumbnail-and-chips"), {});
    registry.addState(
        QStringLiteral("link-chips"), QStringLiteral("images-only"), QJsonObject{{QStringLiteral("imagesOnly"), true}});
}

} // namespace corvelle
