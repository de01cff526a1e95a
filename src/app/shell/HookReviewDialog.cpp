#include "app/shell/HookReviewDialog.h"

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

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(10);

    m_message = new QLabel(
        connecting ? QStringLiteral("Review agent connection") : QStringLiteral("Review hook removal"), this);
    m_message->setFont(FontSpec{13, QFont::Bold, FontDesign::standard}.toQFont());
    column->addWidget(m_message);

    auto* informative = new QLabel(QStringLiteral("Review the paths and changes below. Existing files will be backed "
                                                  "up; other integrations stay in place."),
                                   this);
    informative->setWordWrap(true);
    informative->setFont(FontSpec{11, QFont::Normal, FontDesign::standard}.toQFont());
    column->addWidget(informative);

    // Plain text: paths and file contents come from the user's disk and are never markup.
    m_text = new QPlainTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setFont(FontSpec{11, QFont::Normal, FontDesign::monospaced}.toQFont());
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->document()->setDocumentMargin(kTextInset);
    m_text->setFixedSize(kTextWidth, kTextHeight);
    m_text->setPlainText(QString::fromStdString(plan.reviewText()));
    column->addWidget(m_text);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    m_apply = new QPushButton(connecting ? QStringLiteral("Apply changes") : QStringLiteral("Remove hooks"), this);
    m_apply->setDefault(true);
    connect(m_apply, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(m_apply);
    column->addLayout(buttons);
}

bool HookReviewDialog::ask(const HookChangePlan& plan)
{
    HookReviewDialog dialog(plan);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace corvelle
