#include "app/shell/HookReviewDialog.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/DarkPalette.h"
#include "app/kit/DialogButton.h"
#include "app/kit/FontSpec.h"
#include "app/kit/KeptWindow.h"
#include "app/kit/OutsideText.h"
#include "app/kit/PlainText.h"
#include "app/kit/ShownText.h"
#include "app/kit/TextLines.h"
#include "app/kit/TextMarks.h"
#include "core/agents/HookChangePlan.h"
#include "core/base/Home.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

namespace corvelle
{

namespace
{

using Kind = HookChangePlan::ReviewLine::Kind;

constexpr int kTextWidth = 620;
constexpr int kTextHeight = 300;
// A few lines of the review stay in view however short the screen.
constexpr int kLeastTextHeight = 80;
constexpr int kTextInset = 8;

int scaled(int size)
{
    return static_cast<int>(std::lround(CVFont::scaledSize(size)));
}

// A path as the user would type it: the home folder as "~".
std::string pathAsTyped(const std::filesystem::path& path)
{
    const std::filesystem::path home = homeFolder().lexically_normal();
    const std::filesystem::path plain = path.lexically_normal();
    if (home.empty() || home == "/")
        return plain.string();
    const std::filesystem::path inside = plain.lexically_relative(home);
    if (inside.empty() || inside == "." || *inside.begin() == "..")
        return plain.string();
    return "~/" + inside.string();
}

// The colour a line's marker and tint take: none for lines that are not added or removed.
QColor changeColour(Kind kind)
{
    switch (kind) {
    case Kind::added:
        return CVColor::go();
    case Kind::removed:
        return CVColor::stop();
    default:
        return {};
    }
}

// The review text, read only and without a caret: a copy or a drag hands on the text as it
// came, without the isolates added to draw it in run order. A wrapped line of the file goes on
// under its own text, past its marker and its indent, and each of its rows carries the marker
// again, so that a continuation reads as what the line is: added, removed or kept.
class ReviewTextView final : public QTextEdit
{
public:
    explicit ReviewTextView(QWidget* parent)
        : QTextEdit(parent)
    {
        setReadOnly(true);
        setUndoRedoEnabled(false);
        setAcceptRichText(false);
        // Selectable by mouse only: the keyboard scrolls, and no text caret stands in text that
        // cannot be typed in.
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setLineWrapMode(QTextEdit::WidgetWidth);
    }

    // Puts the plan's review in, its start up to the one bound; the part shown, and whether some
    // was left out.
    ShownText showReview(const HookChangePlan& plan)
    {
        // Worked out once: the same lines give the text and what each of its lines is.
        const std::vector<HookChangePlan::ReviewLine> lines = plan.reviewLines();
        std::string full;
        for (const auto& line : lines) {
            if (&line != &lines.front())
                full += '\n';
            full += HookChangePlan::marker(line.kind);
            full += line.text;
        }
        const ShownText shown = shownText(full);
        QTextDocument* doc = document();
        doc->setDocumentMargin(kTextInset);
        QTextOption option = doc->defaultTextOption();
        option.setTextDirection(Qt::LeftToRight);
        doc->setDefaultTextOption(option);
        setPlainText(outsideBlock(shown.text));

        // Each review line is as many blocks as it holds line breaks, plus one (a path may hold
        // a break; the file's lines hold none).
        std::vector<Kind> kinds;
        for (const auto& line : lines) {
            const auto breaks = std::count(line.text.begin(), line.text.end(), '\n');
            kinds.insert(kinds.end(), static_cast<std::size_t>(breaks) + 1, line.kind);
        }
        const QFontMetricsF metrics(font());
        const qreal widest = scaled(kTextWidth) / 2.0;
        const qreal tab = doc->defaultTextOption().tabStopDistance();
        std::size_t index = 0;
        for (QTextBlock block = doc->firstBlock(); block.isValid() && index < kinds.size();
             block = block.next(), ++index) {
            const Kind kind = kinds[index];
            block.setUserState(static_cast<int>(kind));
            QTextCursor cursor(block);
            QTextCharFormat look;
            switch (kind) {
            case Kind::path:
                look.setFontWeight(QFont::Bold);
                break;
            case Kind::kept:
            case Kind::folded:
                look.setForeground(textAt(0.55));
                break;
            default:
                break;
            }
            if (kind != Kind::kept && kind != Kind::added && kind != Kind::removed) {
                if (look.hasProperty(QTextFormat::FontWeight) || look.hasProperty(QTextFormat::ForegroundBrush)) {
                    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
                    cursor.mergeCharFormat(look);
                }
                continue;
            }
            // The hanging indent: the marker and the line's own leading blanks.
            const QString text = block.text();
            qreal indent = 0;
            for (qsizetype at = 0; at < text.size(); ++at) {
                const QChar c = text[at];
                if (at >= 2 && c != QLatin1Char(' ') && c != QLatin1Char('\t'))
                    break;
                indent = c == QLatin1Char('\t') && tab > 0 ? (std::floor(indent / tab) + 1) * tab
                                                           : indent + metrics.horizontalAdvance(c);
            }
            indent = std::min(indent, widest);
            QTextBlockFormat format = block.blockFormat();
            format.setLeftMargin(indent);
            format.setTextIndent(-indent);
            const QColor colour = changeColour(kind);
            if (colour.isValid())
                format.setBackground(CVColor::withAlpha(colour, 0.13));
            cursor.setBlockFormat(format);
            if (kind == Kind::kept) {
                cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
                cursor.mergeCharFormat(look);
            } else {
                cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
                QTextCharFormat sign;
                sign.setForeground(CVColor::withAlpha(colour, 0.95));
                sign.setFontWeight(QFont::Bold);
                cursor.mergeCharFormat(sign);
            }
        }
        // Last, over the lines' own looks: a mark never reads as a file's text.
        tintMarks(doc);
        return shown;
    }

protected:
    QMimeData* createMimeDataFromSelection() const override
    {
        auto* data = new QMimeData;
        data->setText(withoutIsolates(textCursor().selection().toPlainText()));
        return data;
    }

    // Only the lines that show whole are drawn: a line the top or bottom edge cuts (the text
    // scrolled by part of a line, or a view not a whole number of lines high) is left out rather
    // than shown sliced through its letters.
    void paintEvent(QPaintEvent* event) override
    {
        const QRect whole = wholeLinesRect(*this);
        QPaintEvent inWhole(event->region().intersected(whole));
        QTextEdit::paintEvent(&inWhole);
        QPainter painter(viewport());
        painter.setClipRect(whole);
        QFont signFont = font();
        signFont.setBold(true);
        painter.setFont(signFont);
        painter.translate(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
        const QRectF shown =
            QRectF(event->rect()).translated(horizontalScrollBar()->value(), verticalScrollBar()->value());
        const auto* layout = document()->documentLayout();
        for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
            const QRectF box = layout->blockBoundingRect(block);
            if (box.bottom() < shown.top())
                continue;
            if (box.top() > shown.bottom())
                break;
            const Kind kind = static_cast<Kind>(block.userState());
            const QColor colour = changeColour(kind);
            const QTextLayout* lines = block.layout();
            if (!colour.isValid() || !lines || lines->lineCount() < 2 || block.text().isEmpty())
                continue;
            painter.setPen(CVColor::withAlpha(colour, 0.95));
            const QPointF origin = lines->position();
            const qreal x = origin.x() + lines->lineAt(0).cursorToX(0);
            const QString sign = block.text().left(1);
            for (int i = 1; i < lines->lineCount(); ++i) {
                const QTextLine line = lines->lineAt(i);
                painter.drawText(QPointF(x, origin.y() + line.y() + line.ascent()), sign);
            }
        }
    }

    void scrollContentsBy(int dx, int dy) override
    {
        QTextEdit::scrollContentsBy(dx, dy);
        // A scroll moves the pixels already drawn, cut lines with them: the view is drawn anew.
        viewport()->update();
    }
};

} // namespace

HookReviewDialog::HookReviewDialog(const HookChangePlan& plan, QWidget* parent)
    : QDialog(parent)
{
    const bool connecting = plan.connecting();
    setWindowTitle(titleFor(plan));
    setModal(true);
    setPalette(darkPalette());
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(10);

    auto* message = new QLabel(
        connecting ? QStringLiteral("Review agent connection") : QStringLiteral("Review hook removal"), this);
    message->setObjectName(QStringLiteral("message"));
    message->setFont(FontSpec{CVFont::scaledSize(13), QFont::Bold, FontDesign::standard}.toQFont());
    column->addWidget(message);

    auto* informative = new QLabel(QStringLiteral("Review the paths and changes below. Existing files will be backed "
                                                  "up; other integrations stay in place."),
                                   this);
    informative->setWordWrap(true);
    informative->setFont(FontSpec{CVFont::scaledSize(11), QFont::Normal, FontDesign::standard}.toQFont());
    column->addWidget(informative);

    // Plain text: paths and file contents come from the user's disk and are never markup. Shown
    // as the cards show an agent's text: its start up to the one bound, every hidden character
    // as its mark, every line left to right with its right-to-left words in place.
    auto* text = new ReviewTextView(this);
    text->setObjectName(QStringLiteral("reviewText"));
    text->setFont(FontSpec{CVFont::scaledSize(11), QFont::Normal, FontDesign::monospaced}.toQFont());
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The text grows with its font, as far as the screen allows (`fitTo`).
    text->setFixedSize(scaled(kTextWidth), scaled(kTextHeight));
    const ShownText shown = text->showReview(plan);
    column->addWidget(text);
    if (shown.cut) {
        auto* note = new QLabel(QStringLiteral("Too long to show in full: only its start is shown."), this);
        note->setObjectName(QStringLiteral("cutNote"));
        note->setWordWrap(true);
        note->setFont(informative->font());
        column->addWidget(note);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new DialogButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* apply = new DialogButton(connecting ? QStringLiteral("Apply changes") : QStringLiteral("Remove hooks"), this);
    apply->setObjectName(QStringLiteral("applyButton"));
    // Return takes the harmless answer: connecting is, removing the hooks is not.
    apply->setAutoDefault(false);
    (connecting ? apply : cancel)->setDefault(true);
    connect(apply, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(apply);
    column->addLayout(buttons);
}

void HookReviewDialog::fitTo(const QRect& available)
{
    auto* text = findChild<QTextEdit*>(QStringLiteral("reviewText"));
    if (!text || !layout())
        return;
    layout()->activate();
    // Large text on a narrow screen: the review's lines scroll sideways instead; then the text
    // above it is laid out again at the new width before the height is fitted.
    const int wide = sizeHint().width() - fittedWindowSize(sizeHint(), available).width();
    if (wide > 0) {
        text->setFixedWidth(std::max(scaled(kTextWidth) - wide, kLeastTextHeight));
        layout()->invalidate();
        layout()->activate();
    }
    const QSize wanted = sizeHint();
    const int over = wanted.height() - fittedWindowSize(wanted, available).height();
    if (over > 0)
        text->setFixedHeight(std::max(scaled(kTextHeight) - over, kLeastTextHeight));
}

QString HookReviewDialog::titleFor(const HookChangePlan& plan)
{
    const auto& changes = plan.changes();
    if (changes.empty())
        return shownLine(plan.agentName()) + QStringLiteral(" \u2014 no file changes \u2014 Corvelle");
    const auto named = std::find_if(changes.begin(), changes.end(), [](const auto& c) { return c.isText; });
    const std::filesystem::path file = (named != changes.end() ? named : changes.begin())->url;
    QString title = shownLine(plan.agentName()) + QStringLiteral(" \u2014 ") + shownLine(pathAsTyped(file));
    if (const std::size_t more = changes.size() - 1; more > 0)
        title += more == 1 ? QStringLiteral(" and 1 more file") : QStringLiteral(" and %1 more files").arg(more);
    return title + QStringLiteral(" \u2014 Corvelle");
}

bool HookReviewDialog::ask(const HookChangePlan& plan)
{
    HookReviewDialog dialog(plan);
    dialog.fitTo(openingScreenArea());
    return dialog.exec() == QDialog::Accepted;
}

} // namespace corvelle
