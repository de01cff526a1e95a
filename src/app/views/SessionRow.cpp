/*
 * Builds and updates one interactive row of the session list. On the left is a clickable area with
 * the agent icon and text lines; on the right are the timeline, diff, terminal, reply and
 * interrupt controls; below them is a reply bar that can be shown or hidden. The constructor only
 * creates empty widgets. `rebuild` then fills them from a `SessionRowModel` made from the current
 * session, phase, style and context, and `updateControls` applies the model's control flags
 * together with the hover and reply state. `fitTitle` runs after every rebuild and resize, and it
 * hides the terminal name when the title line runs out of width. The action methods check the
 * model's flags again before they touch the terminal.
 */
#include "app/views/SessionRow.h"

#include "app/kit/AgentIcon.h"
#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/LinkChipRow.h"
#include "app/kit/PlainText.h"
#include "app/kit/SessionTimelineButton.h"
#include "app/kit/Shapes.h"
#include "app/kit/StyleScope.h"
#include "app/kit/TerminalIcon.h"
#include "app/kit/TextLines.h"
#include "app/kit/TitleChipsLine.h"
#include "app/kit/TitleRoom.h"
#include "app/services/SessionChecks.h"
#include "app/services/TerminalControl.h"
#include "app/services/TerminalJumper.h"
#include "app/views/CapsuleTextButton.h"
#include "app/views/ContextChip.h"
#include "app/views/InterruptButton.h"
#include "app/views/PiecesLine.h"
#include "app/views/StatusGlyphView.h"
#include "app/views/SymbolButton.h"
#include "app/views/TodoProgress.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

namespace corvelle
{

namespace
{

// This code is passed to `press` together with the key name "Escape" when the row interrupts the
// agent.
constexpr int kEscapeKeyCode = 53;

// The main line: paints the faint hover background behind the jump area and the controls.
class MainLine final : public QWidget
{
public:
    using QWidget::QWidget;
    // `setHovering` sets this flag, then calls `update` so the change repaints.
    bool hover = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!hover)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The hover background is a rounded rectangle of radius 9 in white at alpha 13 out of 255,
        // so only a faint lightening shows.
        Shapes::fillRoundedRect(painter, QRectF(rect()), 9, QColor(255, 255, 255, 13));
    }
};

// The left part of the row: one button over the icon and the texts, which let clicks through.
class JumpArea final : public QAbstractButton
{
public:
    explicit JumpArea(QWidget* parent)
        : QAbstractButton(parent)
    {
        setAccessibleDescription(QStringLiteral("Jumps to this session's terminal tab"));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    // A `QAbstractButton` has no size of its own here. The hints come from the layout of icon and
    // texts installed in `buildJumpArea`, and are empty before that layout exists.
    QSize sizeHint() const override
    {
        return layout() ? layout()->sizeHint() : QSize();
    }
    QSize minimumSizeHint() const override
    {
        return layout() ? layout()->minimumSize() : QSize();
    }

protected:
    // The button itself draws nothing. Its children paint themselves, and the hover background
    // comes from the `MainLine` behind it.
    void paintEvent(QPaintEvent*) override {}
};

void passClicksThrough(QWidget* widget)
{
    // The children ignore the mouse, so a click on the icon or the texts reaches the `JumpArea`
    // underneath and triggers `jump`.
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
}

std::map<std::string, std::string> metaOf(const SessionActivity& session)
{
    // A session without terminal metadata yields an empty map, so `jump` can always build its
    // request.
    return session.termMeta.value_or(std::map<std::string, std::string>{});
}

} // namespace

QMargins SessionRow::mainLinePadding(const CVInterfaceStyle& style)
{
    switch (style.value()) {
    case CVInterfaceStyle::Case::classic:
        // `QMargins` take left, top, right, bottom, so classic gets 18 at the sides and 9 above
        // and below.
        return {18, 9, 18, 9};
    case CVInterfaceStyle::Case::focus:
        return {12, 12, 12, 12};
    case CVInterfaceStyle::Case::aurora:
    case CVInterfaceStyle::Case::studio:
        break;
    }
    return {12, 9, 12, 9};
}

SessionRow::SessionRow(const SessionActivity& session, SessionPhase phase, QWidget* parent)
    : QWidget(parent)
    , m_session(session)
    , m_phase(phase)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildMainLine());
    column->addWidget(buildReplyBar());
    // The reply bar starts closed. `updateControls` shows it only while replying is on and the
    // model allows a reply.
    m_replyBar->hide();
    // The reply and diff controls depend on answers looked up off the GUI thread.
    connect(&SessionChecks::shared(), &SessionChecks::changed, this, [this] { rebuild(); });

    // This must come after every build step, because `rebuild` uses each of the widgets they
    // created.
    rebuild();
}

QWidget* SessionRow::buildMainLine()
{
    m_main = new MainLine(this);
    // The filter sends the main line's Enter and Leave events to `eventFilter`, which drives
    // `setHovering`.
    m_main->installEventFilter(this);
    m_main->setAttribute(Qt::WA_Hover);
    m_mainLayout = new QHBoxLayout(m_main);
    m_mainLayout->setSpacing(11);
    // A stretch of 1 lets the jump area take all spare width, which pushes the controls to the
    // right edge.
    m_mainLayout->addWidget(buildJumpArea(), 1);
    // This must run after `m_main` and `m_mainLayout` exist, since the controls layout is added to
    // the main layout.
    buildControls();
    return m_main;
}

QWidget* SessionRow::buildJumpArea()
{
    m_jump = new JumpArea(m_main);
    m_jump->setObjectName(QStringLiteral("jumpArea"));
    m_jumpLayout = new QHBoxLayout(m_jump);
    m_jumpLayout->setContentsMargins(0, 0, 0, 0);
    m_jumpLayout->setSpacing(11);
    // The cast is needed because `m_jump` is stored as a plain `QWidget`.
    connect(static_cast<QAbstractButton*>(m_jump), &QAbstractButton::clicked, this, &SessionRow::jump);

    // The source is remembered so that `rebuild` replaces the icon only when the session's source
    // changes.
    m_iconSource = QString::fromStdString(m_session.source);
    m_icon = new AgentIcon(m_iconSource, 20, m_jump);
    passClicksThrough(m_icon);
    m_jumpLayout->addWidget(m_icon, 0, Qt::AlignVCenter);

    m_jumpLayout->addWidget(buildTexts(), 1);
    // `fitTitle` subtracts these 8 pixels when it measures the room for the title.
    m_jumpLayout->addSpacing(8);
    return m_jump;
}

QWidget* SessionRow::buildTexts()
{
    auto* texts = new QWidget(m_jump);
    passClicksThrough(texts);
    m_textColumn = new QVBoxLayout(texts);
    m_textColumn->setContentsMargins(0, 0, 0, 0);
    m_textColumn->setSpacing(2);

    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    m_glyph = new StatusGlyphView(m_phase, 8, texts);
    titleLine->addWidget(m_glyph, 0, Qt::AlignVCenter);
    m_title = new LinesLabel(texts);
    m_title->setObjectName(QStringLiteral("titleLabel"));
    m_title->setMaxLines(1);
    m_context = new ContextChip(0, texts);
    // As wide as the title needs, narrower when space runs short; the chip follows it, and is
    // left out before the title is cut below its first words.
    m_titleLine = new TitleChipsLine(m_title, {m_context}, 6, texts);
    // The floor is 100 pixels at the current font scale, rounded up. `fitTitle` passes the same
    // floor to `shareTitleRoom`, so the two widths agree.
    m_titleLine->setTitleFloor(static_cast<int>(std::ceil(CVFont::scaledSize(100))));
    titleLine->addWidget(m_titleLine);
    titleLine->addStretch(1);
    m_textColumn->addLayout(titleLine);

    m_userLine = new LinesLabel(texts);
    m_userLine->setMaxLines(1);
    // An ignored horizontal policy keeps a long user message from widening the row. The line is
    // elided to the width it is given.
    m_userLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_textColumn->addWidget(m_userLine);
    m_todos = new TodoProgress({}, texts);
    m_textColumn->addWidget(m_todos);
    m_brief = new PiecesLine(texts);
    m_brief->setObjectName(QStringLiteral("briefLine"));
    // The link chips are not built here. `rebuild` appends them below the brief line once the
    // session's detail is known.
    m_textColumn->addWidget(m_brief);
    return texts;
}

void SessionRow::buildControls()
{
    m_controls = new QHBoxLayout;
    m_controls->setSpacing(5);
    m_mainLayout->addLayout(m_controls);
    // The lambda reads `m_session` when the button is clicked, so after a `setSession` it emits
    // the newer session's id.
    m_controls->addWidget(new SessionTimelineButton(
        [this] { emit timelineRequested(QString::fromStdString(m_session.sessionId)); }, m_main));
    m_diffButton = new SymbolButton(
        QStringLiteral("plus.forwardslash.minus"),
        CVFont::uiSpec(10, QFont::DemiBold).size,
        26,
        [] { return CVColor::scaledAlpha(CVInterfaceStyle::current().text(), 0.8); },
        m_main);
    m_diffButton->setCircleFill(QColor(255, 255, 255, 18));
    m_diffButton->setObjectName(QStringLiteral("diffButton"));
    m_diffButton->setToolTip(QStringLiteral("Open this turn's diff in a terminal"));
    m_diffButton->setAccessibleName(QStringLiteral("Show diff"));
    connect(m_diffButton, &QAbstractButton::clicked, this, &SessionRow::showDiff);
    m_controls->addWidget(m_diffButton);
    m_replyButton = new SymbolButton(
        QStringLiteral("arrowshape.turn.up.left.fill"),
        10,
        26,
        [this] {
            const CVInterfaceStyle style = CVInterfaceStyle::current();
            // The reply arrow takes the accent colour while the bar is open, and is half-faded
            // text otherwise.
            return m_replying ? style.accent() : CVColor::scaledAlpha(style.text(), 0.5);
        },
        m_main);
    m_replyButton->setToolTip(QStringLiteral("Reply to this agent"));
    m_replyButton->setObjectName(QStringLiteral("replyButton"));
    m_replyButton->setAccessibleName(QStringLiteral("Reply"));
    connect(m_replyButton, &QAbstractButton::clicked, this, &SessionRow::toggleReply);
    // The reply and interrupt buttons are created here but added to the layout by
    // `updateControls`, so they come after the terminal icon.
    m_interrupt = new InterruptButton(
        false, [this] { interrupt(); }, m_main);
    m_interrupt->setObjectName(QStringLiteral("interruptButton"));
}

QWidget* SessionRow::buildReplyBar()
{
    m_replyBar = new QWidget(this);
    m_replyBar->setObjectName(QStringLiteral("replyBar"));
    auto* bar = new QHBoxLayout(m_replyBar);
    // The left margin of 49 sets the field in from the row's left edge, beneath the texts rather
    // than the icon.
    bar->setContentsMargins(49, 0, 18, 9);
    bar->setSpacing(6);
    m_field = new QLineEdit(m_replyBar);
    m_field->setObjectName(QStringLiteral("replyField"));
    m_field->setFrame(false);
    m_field->setFont(CVFont::ui(11.5, QFont::Normal));
    m_field->setTextMargins(10, 6, 10, 6);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(255,255,255,15); border-radius: 12px; }"
                                          "QLineEdit:disabled { background: rgba(255,255,255,7); }"));
    // Both Enter and the quick buttons go through `send`, which checks the model's flags and trims
    // the text.
    connect(m_field, &QLineEdit::returnPressed, this, [this] { send(m_field->text()); });
    bar->addWidget(m_field, 1);
    for (const char* word : {"continue", "yes", "no"}) {
        auto* quick = new CapsuleTextButton(QString::fromLatin1(word), m_replyBar);
        quick->setObjectName(QStringLiteral("quickReply"));
        // Each quick button sends its own label, so "continue", "yes" or "no" is the reply sent.
        connect(quick, &QAbstractButton::clicked, this, [this, quick] { send(quick->text()); });
        bar->addWidget(quick);
        m_quick.push_back(quick);
    }
    return m_replyBar;
}

QString SessionRow::styleKey() const
{
    // The colours follow the application's style, the margins the style of the list around it.
    return CVInterfaceStyle::current().rawValue() + QLatin1Char('|') + StyleScope::of(this).rawValue();
}

void SessionRow::setSession(const SessionActivity& session, SessionPhase phase, std::optional<QString> idHint)
{
    // The early return leaves `rebuildCount` unchanged, which is what shows a refresh touching
    // only the changed rows. The draft and the open bar are never reset here.
    if (phase == m_phase && styleKey() == m_builtStyle && session == m_session && idHint == m_idHint)
        return;
    m_session = session;
    m_phase = phase;
    m_idHint = std::move(idHint);
    rebuild();
}

void SessionRow::setDecisionsAllowed(bool allowed)
{
    m_decisionsAllowed = allowed;
    // This always rebuilds, even when `allowed` equals the current value.
    rebuild();
}

void SessionRow::setLaunch(LaunchInTerminal launch)
{
    // No rebuild is needed, because `showDiff` checks for a launcher only when it is clicked.
    m_launch = std::move(launch);
}

QString SessionRow::draft() const
{
    return m_field->text();
}

void SessionRow::setDraft(const QString& text)
{
    m_field->setText(text);
}

QMargins SessionRow::mainLineMargins() const
{
    return m_mainLayout->contentsMargins();
}

void SessionRow::rebuild()
{
    const CVInterfaceStyle style = CVInterfaceStyle::current();
    // The style is recorded before laying out, so `setSession` can compare against it next time.
    m_builtStyle = styleKey();
    ++m_rebuilds;
    SessionRowModel::Context context;
    // Whether a reply is possible is asked again on every rebuild, including those caused by
    // `SessionChecks` changes.
    context.canReply = TerminalControl::shared().canReply(m_session);
    context.decisionsAllowed = m_decisionsAllowed;
    context.idHint = m_idHint;
    m_model = SessionRowModel::make(m_session, m_phase, style, context);

    m_mainLayout->setContentsMargins(mainLinePadding(StyleScope::of(this)));

    const QString source = QString::fromStdString(m_session.source);
    if (source != m_iconSource) {
        auto* icon = new AgentIcon(source, 20, m_jump);
        passClicksThrough(icon);
        // `replaceWidget` hands back the layout item that held the old icon. Both that item and
        // the old icon widget are deleted here.
        delete m_jumpLayout->replaceWidget(m_icon, icon);
        delete m_icon;
        m_icon = icon;
        m_iconSource = source;
    }

    m_glyph->setPhase(m_phase);
    m_title->setFont(CVFont::ui(13, QFont::DemiBold));
    m_title->setColor(style.text());
    m_title->setText(m_model.title);
    m_title->setToolTip(plainToolTip(m_model.title));
    m_context->setTokens(m_session.contextTokens.value_or(0));
    // The chip shows only when the session reports tokens and the chip's own model says to show
    // it.
    m_context->setVisible(m_session.contextTokens.has_value() && m_context->model().shown);

    m_userLine->setFont(CVFont::ui(11, QFont::Normal));
    m_userLine->setColor(CVColor::scaledAlpha(style.text(), 0.52));
    m_userLine->setText(m_model.userLine.value_or(QString()));
    m_userLine->setVisible(m_model.userLine.has_value());

    const bool hasTodos = m_session.todos && !m_session.todos->empty();
    m_todos->setTodos(m_session.todos.value_or(std::vector<CVTodo>{}));
    m_todos->setVisible(hasTodos);

    m_brief->setFont(CVFont::ui(11, QFont::Normal));
    m_brief->setPieces(m_model.brief);

    // The links row is recreated only when the detail text changes. Deleting the old widget
    // removes it from the column, and the new one is appended at the end.
    if (!m_links || m_linksText != m_session.detail) {
        delete m_links;
        std::optional<QString> detail;
        if (m_session.detail)
            detail = QString::fromStdString(*m_session.detail);
        m_links = new LinkChipRow(detail, true, m_textColumn->parentWidget());
        passClicksThrough(m_links);
        m_textColumn->addWidget(m_links);
        m_linksText = m_session.detail;
    }

    m_jump->setEnabled(m_model.controls.jump);
    // When the model forbids jumping, the button is disabled and loses the pointing cursor, so the
    // row no longer looks clickable.
    m_jump->setCursor(m_model.controls.jump ? Qt::PointingHandCursor : Qt::ArrowCursor);

    // The icon is recreated when the terminal name changes. If the session has no terminal, the
    // row is left without an icon.
    if (m_terminalName != m_session.terminal) {
        delete m_terminalIcon;
        m_terminalIcon = nullptr;
        if (m_session.terminal) {
            m_terminalIcon = new TerminalIcon(QString::fromStdString(*m_session.terminal), m_main);
            m_terminalIcon->setObjectName(QStringLiteral("terminalIcon"));
            // After the timeline and diff buttons.
            m_controls->insertWidget(2, m_terminalIcon, 0, Qt::AlignVCenter);
        }
        m_terminalName = m_session.terminal;
    }
    updateControls();
    // `fitTitle` runs last because it measures the controls exactly as `updateControls` has just
    // shown or hidden them.
    fitTitle();
}

void SessionRow::updateControls()
{
    const SessionRowModel::Controls& controls = m_model.controls;
    m_diffButton->setVisible(controls.diff);
    if (m_terminalIcon)
        m_terminalIcon->setVisible(controls.terminalIcon && m_terminalHasRoom);

    // Adding the two buttons only once keeps them at the end of the controls, after any terminal
    // icon.
    if (m_controls->indexOf(m_replyButton) < 0)
        m_controls->addWidget(m_replyButton);
    if (m_controls->indexOf(m_interrupt) < 0)
        m_controls->addWidget(m_interrupt);
    // The reply arrow appears on hover or while the bar is open, so an open bar keeps its button
    // after the pointer leaves.
    m_replyButton->setVisible(controls.reply && (m_hovering || m_replying));
    m_replyButton->setEnabled(controls.inputEnabled);
    m_interrupt->setVisible(controls.interrupt);
    m_interrupt->setRunning(controls.interruptRunning);
    m_interrupt->setEnabled(controls.inputEnabled);

    m_replyBar->setVisible(controls.reply && m_replying);
    // The placeholder is set on every update so that it follows the session's source, including
    // after `setSession`.
    m_field->setPlaceholderText(SessionRowModel::replyPlaceholder(QString::fromStdString(m_session.source)));
    m_field->setEnabled(controls.inputEnabled);
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Text, CVInterfaceStyle::current().text());
    palette.setColor(QPalette::PlaceholderText, CVColor::scaledAlpha(CVInterfaceStyle::current().text(), 0.4));
    // Locked while another reply is typed: faint, so that it does not look ready for one.
    palette.setColor(QPalette::Disabled, QPalette::Text, CVColor::scaledAlpha(CVInterfaceStyle::current().text(), 0.3));
    palette.setColor(
        QPalette::Disabled, QPalette::PlaceholderText, CVColor::scaledAlpha(CVInterfaceStyle::current().text(), 0.15));
    m_field->setPalette(palette);
    for (CapsuleTextButton* quick : m_quick)
        quick->setEnabled(controls.inputEnabled);
}

void SessionRow::setHovering(bool hovering)
{
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    // `m_main` is only ever set to the `MainLine` built in `buildMainLine`, so the cast matches
    // the real type.
    static_cast<MainLine*>(m_main)->hover = hovering;
    m_main->update();
    // Calling `updateControls` is what shows or hides the reply arrow as the pointer enters or
    // leaves.
    updateControls();
}

void SessionRow::toggleReply()
{
    // Clicks are ignored while the model forbids replies or input is locked, so the bar never
    // opens in those states.
    if (!m_model.controls.reply || !m_model.controls.inputEnabled)
        return;
    m_replying = !m_replying;
    updateControls();
    if (m_replying)
        m_field->setFocus();
}

void SessionRow::send(const QString& text)
{
    if (!m_model.controls.reply || !m_model.controls.inputEnabled)
        return;
    const std::optional<std::string> reply = SessionRowModel::replyText(text);
    // A draft that is empty or only whitespace leaves the field and the bar exactly as they were.
    if (!reply)
        return;
    // The field is cleared and the bar closed before sending, and the completion callback ignores
    // the result.
    m_field->clear();
    m_replying = false;
    updateControls();
    TerminalControl::shared().send(*reply, m_session, true, true, [](bool) {});
}

void SessionRow::interrupt()
{
    if (!m_model.controls.interrupt || !m_model.controls.inputEnabled)
        return;
    // The guarded pointer lets a late callback do nothing once the row has been deleted. The id is
    // copied now, so the signal names the session that was interrupted.
    QPointer<SessionRow> self(this);
    const QString id = QString::fromStdString(m_session.sessionId);
    TerminalControl::shared().press(
        "Escape", kEscapeKeyCode, false, m_session, "interrupting the agent", [self, id](bool delivered) {
            if (delivered && self)
                emit self->interruptDelivered(id);
        });
}

void SessionRow::showDiff()
{
    if (!m_model.controls.diff || !m_model.diffFolder || !m_launch)
        return;
    // This runs `git diff HEAD` in a new terminal opened in the session's local folder.
    m_launch(*m_model.diffFolder, SessionRowModel::diffArguments());
}

void SessionRow::jump()
{
    if (!m_model.controls.jump)
        return;
    // `shared` may return no jumper, and in that case the click does nothing.
    if (TerminalJumper* jumper = TerminalJumper::shared())
        jumper->jump(JumpRequest{m_session.terminal, m_session.tty, metaOf(m_session), m_session.host});
}

void SessionRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The available width changes with the row's size, so the terminal name may need to be shown
    // or hidden.
    fitTitle();
}

void SessionRow::fitTitle()
{
    // Without a terminal icon, or before the row has a width, the previous `m_terminalHasRoom` is
    // kept.
    if (!m_terminalIcon || !m_model.controls.terminalIcon || width() <= 0)
        return;
    // The room the title line has with every control but the terminal's name: the row less its
    // padding, the icon, the spaces and the other controls shown.
    const QMargins padding = m_mainLayout->contentsMargins();
    int controls = 0;
    int shownControls = 0;
    for (int i = 0; i < m_controls->count(); ++i) {
        QWidget* control = m_controls->itemAt(i)->widget();
        if (!control || control == m_terminalIcon)
            continue;
        // The reply button counts while hidden too: it shows on hover, which moves nothing else.
        if (control == m_replyButton ? !m_model.controls.reply : control->isHidden())
            continue;
        controls += control->sizeHint().width();
        ++shownControls;
    }
    // Spacing is counted between the shown controls only. For example, three controls of width 26
    // with spacing 5 give 78 + 2 × 5 = 88.
    controls += std::max(0, shownControls - 1) * m_controls->spacing();
    const int room = width() - padding.left() - padding.right() - m_icon->sizeHint().width() - m_jumpLayout->spacing()
                     - 8 - m_mainLayout->spacing() - controls - m_glyph->sizeHint().width() - 6;
    std::vector<ChipRoom> chips;
    if (!m_context->isHidden())
        chips.push_back({m_context->sizeHint().width(), m_context->sizeHint().width()});
    // The terminal's name stands among the controls, last of the chips to keep.
    const int terminal = m_terminalIcon->sizeHint().width() + m_controls->spacing();
    chips.push_back({terminal, terminal});
    const TitleRoom shared = shareTitleRoom(
        room, m_title->sizeHint().width(), static_cast<int>(std::ceil(CVFont::scaledSize(100))), chips, 6);
    // The terminal name fits when `shareTitleRoom` leaves its chip, the last one in the list, a
    // width above zero.
    const bool fits = shared.chips.back() > 0;
    // State changes only when the answer flips. This keeps `updateControls` from running on every
    // resize.
    if (fits == m_terminalHasRoom)
        return;
    m_terminalHasRoom = fits;
    updateControls();
}

bool SessionRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_main) {
        if (event->type() == QEvent::Enter)
            setHovering(true);
        else if (event->type() == QEvent::Leave)
            setHovering(false);
    }
    // Enter and Leave are only observed, never consumed, so the main line still gets them.
    return QWidget::eventFilter(watched, event);
}

} // namespace corvelle
