/*
 * Builds the status block under the single session card from a StatusLineModel made once in the
 * constructor. A top row holds the phase glyph, the status pieces and the optional diff pieces,
 * then, after a stretch, the optional subagent pill and token count at the right edge. Below it
 * come the to-do list and, when the model carries output, a terminal block followed by a link chip
 * row for the session's detail. The model is kept, so model() reports the same texts the widgets
 * were laid out with.
 */
#include "app/views/SessionStatusLine.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/LinkChipRow.h"
#include "app/kit/PlainText.h"
#include "app/views/PiecesLine.h"
#include "app/views/StatusGlyphView.h"
#include "app/views/TerminalBlock.h"
#include "app/views/TodoList.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvelle
{

SessionStatusLine::SessionStatusLine(const SessionActivity& session, bool full, SessionPhase phase, QWidget* parent)
    : QWidget(parent)
    , m_model(StatusLineModel::make(session, full, phase, CVInterfaceStyle::current()))
{
    // The pill and token colours come from the current style, the same source the model above was
    // made from.
    const CVInterfaceStyle style = CVInterfaceStyle::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    status->addWidget(new StatusGlyphView(phase, 10, this), 0, Qt::AlignVCenter);
    auto* text = new PiecesLine(this);
    text->setFont(CVFont::ui(11.5, QFont::Medium));
    text->setPieces(m_model.status);
    text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    status->addWidget(text, 0, Qt::AlignVCenter);
    if (!m_model.diff.empty()) {
        auto* diff = new PiecesLine(this);
        diff->setFont(CVFont::mono(10.5, QFont::Medium));
        diff->setPieces(m_model.diff);
        diff->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        status->addWidget(diff, 0, Qt::AlignVCenter);
    }
    // The stretch keeps the status and diff on the left and pushes the subagent pill and token
    // count to the right edge.
    status->addStretch(1);
    if (m_model.subagents) {
        QLabel* pill = plainLabel(
            *m_model.subagents, CVFont::mono(10, QFont::Medium), CVColor::scaledAlpha(style.accent(), 0.85), this);
        pill->setContentsMargins(6, 2, 6, 2);
        pill->setObjectName(QStringLiteral("subagents"));
        pill->setStyleSheet(QStringLiteral("QLabel#subagents { background: %1; border-radius: 8px; }")
                                .arg(styleSheetColor(CVColor::scaledAlpha(style.accent(), 0.12))));
        status->addWidget(pill, 0, Qt::AlignVCenter);
    }
    if (m_model.tokens) {
        status->addWidget(
            plainLabel(
                *m_model.tokens, CVFont::mono(9.5, QFont::Medium), CVColor::scaledAlpha(style.text(), 0.35), this),
            0,
            Qt::AlignVCenter);
    }
    column->addLayout(status);

    if (m_model.todos)
        column->addWidget(new TodoList(*session.todos, this));

    if (m_model.output) {
        column->addWidget(new TerminalBlock(m_model.output->text, m_model.output->prompt, m_model.output->lines, this));
        // The chip row gets the session's detail as text, or none when the session has no detail.
        std::optional<QString> detail;
        if (session.detail)
            detail = QString::fromStdString(*session.detail);
        column->addWidget(new LinkChipRow(detail, false, this));
    }
}

} // namespace corvelle
