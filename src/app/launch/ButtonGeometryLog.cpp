#include "app/launch/ButtonGeometryLog.h"

#include "app/kit/HeaderIconButton.h"
#include "app/kit/ListScrollArea.h"
#include "app/kit/WideButton.h"
#include "app/views/ApprovalCard.h"
#include "app/views/CodexQuestionCard.h"
#include "app/views/DecisionControls.h"
#include "app/views/ExpandedContent.h"
#include "app/views/PaletteView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QTextEdit>
#include <QTimer>

#include <cstdio>
#include <vector>

namespace corvelle
{
namespace
{

bool insideExpandedContent(const QWidget* widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (qobject_cast<const ExpandedContent*>(widget))
            return true;
    }
    return false;
}

} // namespace

std::unique_ptr<ButtonGeometryLog> ButtonGeometryLog::startFromEnvironment()
{
    if (!qEnvironmentVariableIsSet("CORVELLE_TEST_LOG_GEOMETRY"))
        return nullptr;
    return std::unique_ptr<ButtonGeometryLog>(new ButtonGeometryLog);
}

ButtonGeometryLog::ButtonGeometryLog()
{
    qApp->installEventFilter(this);
}

ButtonGeometryLog::~ButtonGeometryLog()
{
    qApp->removeEventFilter(this);
}

bool ButtonGeometryLog::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // Every card's settling is written, from the moment it first shows: one that settles before
    // the next picture of the panel is written is not missed.
    if (type == QEvent::Show) {
        if (auto* card = qobject_cast<ApprovalCard*>(watched))
            watchSettle(card);
        else if (auto* palette = dynamic_cast<PaletteView*>(watched))
            watchPalette(palette);
        else if (auto* codex = qobject_cast<CodexQuestionCard*>(watched)) {
            watchCodexCard(codex);
            // When the step moves on, a new card takes the place of the one showing the
            // earlier item, which may lay out the next item's rows under the same names just
            // before it goes: a reader tells the rows that stay by the places written after this
            // line. The write that gives them is queued below.
            std::fprintf(stderr, "Corvelle: codex card \"%s\" shown\n", codex->titleText().toUtf8().constData());
            std::fflush(stderr);
        }
    }
    // A card that goes: replaced by the card of its question's next item, or gone with its
    // question (answered, hidden, withdrawn) or with the panel. The card of a question's last
    // item goes from a panel held open only once its answer has been handed over.
    if (type == QEvent::Hide)
        if (auto* codex = qobject_cast<CodexQuestionCard*>(watched)) {
            std::fprintf(stderr, "Corvelle: codex card \"%s\" hidden\n", codex->titleText().toUtf8().constData());
            std::fflush(stderr);
        }
    // The palette's approve-all goes waiting when what it offers changes (its count, without
    // moving) and comes alive when settled: each written with what it offers then.
    if (type == QEvent::EnabledChange && watched->objectName() == QLatin1String("approveAllRow"))
        if (auto* foot = dynamic_cast<PaletteRow*>(watched)) {
            std::fprintf(stderr,
                         "Corvelle: palette \"%s\" %s\n",
                         foot->hit().title.toUtf8().constData(),
                         foot->isEnabled() ? "live" : "waiting");
            std::fflush(stderr);
        }
    // A control drawn waiting or live again: what it decides may have changed in place (a count
    // at the same width), which no move or resize would tell.
    if ((type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize || type == QEvent::EnabledChange)
        && !m_queued && watched->isWidgetType() && insideExpandedContent(static_cast<QWidget*>(watched))) {
        // Once the change is laid out: the positions are fixed then, while the window itself
        // may still be moving in. Any widget on the way from the view to a button may have moved
        // it without the button itself moving in its parent.
        m_queued = true;
        QTimer::singleShot(0, this, &ButtonGeometryLog::write);
    }
    return QObject::eventFilter(watched, event);
}

void ButtonGeometryLog::watchSettle(ApprovalCard* card)
{
    if (m_settleWatched.contains(card))
        return;
    m_settleWatched.insert(card);
    connect(card, &QObject::destroyed, this, [this, card] { m_settleWatched.remove(card); });
    const auto said = [this, card] {
        writeWithPlace(QStringLiteral("card \"%1\" settled").arg(QString::fromStdString(card->approvalId())), card);
    };
    connect(card, &ApprovalCard::settledOnScreen, this, said);
    watchJudged(card);
    if (card->isVisible() && card->settled())
        said();
}

void ButtonGeometryLog::watchPalette(PaletteView* palette)
{
    // Built afresh each time it opens: each one is watched from its first showing.
    if (m_settleWatched.contains(palette))
        return;
    m_settleWatched.insert(palette);
    connect(palette, &QObject::destroyed, this, [this, palette] { m_settleWatched.remove(palette); });
    // With what its approve-all row offers then ("" when it offers none).
    const auto said = [this, palette](const char* what) {
        const auto* foot = palette->findChild<PaletteRow*>(QStringLiteral("approveAllRow"));
        const QString offers = foot && foot->isVisibleTo(palette) ? foot->hit().title : QString();
        writeWithPlace(QStringLiteral("palette \"%1\" %2").arg(offers, QLatin1String(what)), palette);
    };
    said("shown");
    if (auto* gate = palette->findChild<DecisionControls*>(QString(), Qt::FindDirectChildrenOnly))
        connect(gate, &DecisionControls::settledOnScreen, this, [said] { said("settled"); });
    watchJudged(palette);
}

void ButtonGeometryLog::watchCodexCard(CodexQuestionCard* card)
{
    if (m_settleWatched.contains(card))
        return;
    m_settleWatched.insert(card);
    connect(card, &QObject::destroyed, this, [this, card] { m_settleWatched.remove(card); });
    // With the item it shows then: the card replaces its rows in place when the step moves on,
    // and a reader must tell the second item's settling from the first's.
    const auto said = [this, card] {
        writeWithPlace(QStringLiteral("codex card \"%1\" settled").arg(card->titleText()), card);
    };
    if (auto* gate = card->findChild<DecisionControls*>(QString(), Qt::FindDirectChildrenOnly))
        connect(gate, &DecisionControls::settledOnScreen, this, said);
    watchJudged(card);
    if (card->isVisible() && card->settled())
        said();
}

void ButtonGeometryLog::writeWithPlace(const QString& what, const QWidget* view)
{
    // The places it settled in first: a move whose lines are still queued (the event loop held
    // up past the settle wait, as on a loaded machine) would otherwise be written after this
    // line, and a reader would take the view as not yet settled where it stands.
    if (m_queued)
        write();
    // With the window's place on screen, which a test compares with X's.
    const QRect frame = view->window()->geometry();
    std::fprintf(stderr,
                 "Corvelle: %s in %d,%d size %dx%d\n",
                 what.toUtf8().constData(),
                 frame.x(),
                 frame.y(),
                 frame.width(),
                 frame.height());
    std::fflush(stderr);
}

void ButtonGeometryLog::watchJudged(const QObject* view)
{
    auto* gate = view->findChild<DecisionControls*>(QString(), Qt::FindDirectChildrenOnly);
    if (!gate)
        return;
    // A press or key that raced a change: whether it was let through, and how long the control
    // had stood unchanged then, so a test knows whether it came inside the wait at all.
    connect(gate, &DecisionControls::judged, this, [](QWidget* control, bool pressed, bool taken, double stood) {
        std::fprintf(stderr,
                     "Corvelle: %s on \"%s\" %s, stood %d ms\n",
                     pressed ? "press" : "act",
                     control ? control->accessibleName().toUtf8().constData() : "",
                     taken ? "taken" : "refused",
                     stood < 0 ? -1 : int(stood * 1000));
        std::fflush(stderr);
    });
}

void ButtonGeometryLog::write()
{
    m_queued = false;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (ExpandedContent* content : top->findChildren<ExpandedContent*>()) {
            QWidget* window = content->window();
            if (!content->isVisible() || !window)
                continue;
            if (QLayout* layout = content->layout())
                layout->activate();
            std::vector<QWidget*> buttons;
            for (WideButton* button : content->findChildren<WideButton*>())
                buttons.push_back(button);
            for (HeaderIconButton* button : content->findChildren<HeaderIconButton*>())
                buttons.push_back(button);
            // A card's "Approve all N", a text button of its footer.
            for (ApprovalCard* card : content->findChildren<ApprovalCard*>())
                for (QAbstractButton* button : card->findChildren<QAbstractButton*>())
                    if (button->accessibleName().startsWith(QLatin1String("Approve all ")))
                        buttons.push_back(button);
            // A Codex question's option rows, each named by its option.
            for (CodexQuestionCard* card : content->findChildren<CodexQuestionCard*>()) {
                watchCodexCard(card);
                for (QWidget* row : card->optionRows())
                    buttons.push_back(row);
            }
            for (QWidget* button : buttons) {
                if (!button->isVisibleTo(window))
                    continue;
                const QPoint at = button->mapTo(window, QPoint(0, 0));
                std::fprintf(stderr,
                             "Corvelle: button \"%s\" at %d,%d size %dx%d\n",
                             button->accessibleName().toUtf8().constData(),
                             at.x(),
                             at.y(),
                             button->width(),
                             button->height());
            }
            writeParts(content, window);
            // And whether the card says that it shows only part of the request.
            for (ApprovalCard* card : content->findChildren<ApprovalCard*>()) {
                watchSettle(card);
                if (!card->isVisibleTo(window))
                    continue;
                const auto* note = card->findChild<QWidget*>(QStringLiteral("cutNote"));
                std::fprintf(stderr,
                             "Corvelle: card \"%s\" note \"%s\"\n",
                             card->approvalId().c_str(),
                             note ? note->accessibleName().toUtf8().constData() : "");
                // And what its command block draws, on one line, with its line about hidden characters.
                const auto* hidden = card->findChild<QWidget*>(QStringLiteral("hiddenCharactersNote"));
                const auto* command = card->findChild<QTextEdit*>(QStringLiteral("commandView"));
                std::fprintf(stderr,
                             "Corvelle: card \"%s\" hidden \"%s\" command \"%s\"\n",
                             card->approvalId().c_str(),
                             hidden ? hidden->accessibleName().toUtf8().constData() : "",
                             command ? command->toPlainText()
                                           .left(400)
                                           .replace(QLatin1Char('\n'), QStringLiteral("\\n"))
                                           .toUtf8()
                                           .constData()
                                     : "");
            }
        }
    }
    std::fflush(stderr);
}

void ButtonGeometryLog::writeParts(const QWidget* content, const QWidget* window)
{
    // For desktop tests that check that nothing in the panel runs over a list: the panel, each
    // list's visible part and its rows, the timeline's footer, an open reply field and the
    // palette's search field, inside the panel window. Written only when some of it moved.
    QStringList lines;
    auto part = [&](const char* name, const QWidget* widget) {
        const QPoint at = widget->mapTo(window, QPoint(0, 0));
        lines << QStringLiteral("Corvelle: part \"%1\" at %2,%3 size %4x%5")
                     .arg(QLatin1String(name))
                     .arg(at.x())
                     .arg(at.y())
                     .arg(widget->width())
                     .arg(widget->height());
    };
    part("panel", content);
    for (const ListScrollArea* list : content->findChildren<ListScrollArea*>()) {
        if (!list->isVisibleTo(window) || !list->widget())
            continue;
        part("list", list->viewport());
        for (const QWidget* row : list->widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (row->isVisibleTo(window) && row->height() > 4)
                part("row", row);
    }
    // A session row's reply and timeline buttons, while it shows them.
    for (const QAbstractButton* button : content->findChildren<QAbstractButton*>())
        if (button->isVisibleTo(window)
            && (button->accessibleName() == QLatin1String("Reply")
                || button->accessibleName() == QLatin1String("Activity timeline for this session")))
            part(button->accessibleName() == QLatin1String("Reply") ? "reply button" : "timeline button", button);
    if (const auto* footer = content->findChild<QWidget*>(QStringLiteral("timelineFooter"));
        footer && footer->isVisibleTo(window))
        part("footer", footer);
    for (const QWidget* field : content->findChildren<QWidget*>(QStringLiteral("replyField")))
        if (field->isVisibleTo(window))
            part("reply", field);
    for (const QWidget* field : content->findChildren<QWidget*>())
        if (field->accessibleName() == QLatin1String("Search the palette") && field->isVisibleTo(window))
            part("palette", field);
    for (const QWidget* foot : content->findChildren<QWidget*>(QStringLiteral("approveAllRow")))
        if (foot->isVisibleTo(window))
            part("approve all", foot);
    const QString block = lines.join(QLatin1Char('\n'));
    if (block == m_loggedParts)
        return;
    m_loggedParts = block;
    std::fprintf(stderr, "%s\nCorvelle: parts end\n", block.toUtf8().constData());
}

} // namespace corvelle
