#include "app/shell/HookReviewDialog.h"

#include "app/kit/CVFont.h"
#include "app/kit/DarkPalette.h"
#include "app/kit/FontSpec.h"
#include "core/agents/HookChangePlan.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvelle
{

namespace
{

constexpr int kTextWidth = 620;
constexpr int kTextHeight = 300;
constexpr int kTextInset = 8;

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

    // Plain text: paths and file contents come from the user's disk and are never markup.
    auto* text = new QPlainTextEdit(this);
    text->setObjectName(QStringLiteral("reviewText"));
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFont(FontSpec{CVFont::scaledSize(11), QFont::Normal, FontDesign::monospaced}.toQFont());
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->document()->setDocumentMargin(kTextInset);
    text->setFixedSize(kTextWidth, kTextHeight);
    text->setPlainText(QString::fromStdString(plan.reviewText()));
    column->addWidget(text);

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

bool HookReviewDialog::ask(const HookChangePlan& plan)
{
    HookReviewDialog dialog(plan);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace corvelle
