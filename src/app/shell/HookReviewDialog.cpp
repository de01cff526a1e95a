#include "app/shell/HookReviewDialog.h"

#include "app/kit/CVFont.h"
#include "app/kit/DarkPalette.h"
#include "app/kit/FontSpec.h"
#include "app/kit/KeptWindow.h"
#include "app/kit/OutsideText.h"
#include "app/kit/ShownText.h"
#include "core/agents/HookChangePlan.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace corvelle
{

namespace
{

constexpr int kTextWidth = 620;
constexpr int kTextHeight = 300;
// A few lines of the review stay in view however short the screen.
constexpr int kLeastTextHeight = 80;
constexpr int kTextInset = 8;

int scaled(int size)
{
    return static_cast<int>(std::lround(CVFont::scaledSize(size)));
}

// The review text, read only: a copy or a drag hands on the text as it came, without the
// isolates added to draw it in run order.
class ReviewTextView final : public QPlainTextEdit
{
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    QMimeData* createMimeDataFromSelection() const override
    {
        auto* data = new QMimeData;
        data->setText(withoutIsolates(textCursor().selection().toPlainText()));
        return data;
    }
};

} // namespace

HookReviewDialog::HookReviewDialog(const HookChangePlan& plan, QWidget* parent)
    : QDialog(parent)
{
    const bool connecting = plan.connecting();
    setWindowTitle(QStringLiteral("Corvelle"));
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
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFont(FontSpec{CVFont::scaledSize(11), QFont::Normal, FontDesign::monospaced}.toQFont());
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->document()->setDocumentMargin(kTextInset);
    // The text grows with its font, as far as the screen allows (`fitTo`).
    text->setFixedSize(scaled(kTextWidth), scaled(kTextHeight));
    QTextOption option = text->document()->defaultTextOption();
    option.setTextDirection(Qt::LeftToRight);
    text->document()->setDefaultTextOption(option);
    const ShownText shown = shownText(plan.reviewText());
    text->setPlainText(outsideBlock(shown.text));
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
    const QFont buttonFont = FontSpec{CVFont::scaledSize(12), QFont::Normal, FontDesign::standard}.toQFont();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setFont(buttonFont);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    auto* apply = new QPushButton(connecting ? QStringLiteral("Apply changes") : QStringLiteral("Remove hooks"), this);
    apply->setObjectName(QStringLiteral("applyButton"));
    apply->setFont(buttonFont);
    // Return takes the harmless answer: connecting is, removing the hooks is not.
    apply->setAutoDefault(false);
    (connecting ? apply : cancel)->setDefault(true);
    connect(apply, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(apply);
    column->addLayout(buttons);
}

void HookReviewDialog::fitTo(const QRect& available)
{
    auto* text = findChild<QPlainTextEdit*>(QStringLiteral("reviewText"));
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

bool HookReviewDialog::ask(const HookChangePlan& plan)
{
    HookReviewDialog dialog(plan);
    dialog.fitTo(openingScreenArea());
    return dialog.exec() == QDialog::Accepted;
}

} // namespace corvelle
