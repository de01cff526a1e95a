/*
 * Registers preview views and their named states for the session chips, one session row, the
 * activity card and the session board. Each view is built by a function that reads a JSON fixture
 * and returns its widgets on a black Backdrop, or null when the fixture names nothing it knows.
 * The samples are fixed: three sessions in the working, waiting and completed phases, a to-do list
 * and a constant clock, so a state draws the same way on every run. Fixture keys such as hover,
 * replying, locked and remote change one sample row before it is returned, and the session-board
 * view reuses cardPreview for every interface style.
 */
#include "app/views/SessionViewPreviews.h"

#include "app/kit/PreviewRegistry.h"
#include "app/kit/StyleScope.h"
#include "app/views/ActivityCard.h"
#include "app/views/ContextChip.h"
#include "app/views/GitChip.h"
#include "app/views/InterruptButton.h"
#include "app/views/PreviewSupport.h"
#include "app/views/SessionRow.h"
#include "app/views/TodoList.h"
#include "app/views/TodoProgress.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QJsonArray>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <map>
#include <memory>

namespace corvelle
{

namespace
{

// A fixed clock for the samples: each updatedAt is set a few units before it and the card's clock
// returns it, so the ages shown stay the same between runs.
constexpr double kNow = 1'800'000'000;

// The panel's black behind the views. The preview terminal lets the rows offer their reply
// controls for as long as they live: a row rebuilds when a look-up answers (whether its folder
// exists), after the preview was built, and asks the terminal again then.
class Backdrop final : public QWidget
{
public:
    Backdrop()
    {
        // The margins keep the views off the edge, and the alignment packs them into the top-left
        // corner.
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(10, 10, 10, 10);
        column->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    // Small views still get a picture large enough to judge them in.
    QSize sizeHint() const override
    {
        // Each dimension is raised to the minimum on its own: a layout asking for 60×20 becomes
        // 160×100, while one asking for 600×40 becomes 600×100.
        return layout()->sizeHint().expandedTo(QSize(160, 100));
    }
    void add(QWidget* widget)
    {
        // Reparenting hands the widget to the backdrop, so it is deleted together with the
        // preview's unique_ptr.
        widget->setParent(this);
        layout()->addWidget(widget);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect(), Qt::black);
    }

private:
    ScopedPreviewTerminal m_terminal;
};

// Covers the completed, in_progress and pending statuses, so the list and progress previews show
// each of them.
std::vector<CVTodo> sampleTodos()
{
    return {{"Reproduce the flaky socket test", "completed"},
            {"Find the race in the accept loop", "completed"},
            {"Add a deadline to the reader", "in_progress"},
            {"Run the whole suite twice", "pending"}};
}

// Three sessions that between them show every part of a row.
std::vector<SessionActivity> sampleSessions()
{
    // The working sample fills nearly every field (to-dos, tokens, subagents, git branch, console
    // lines, a two-line detail), so a single row shows all of them.
    SessionActivity working;
    working.sessionId = "a1";
    working.source = "claude";
    working.folder = "corvelle";
    working.task = "Fix the flaky socket test";
    working.cwd = "/tmp";
    working.event = "PreToolUse";
    working.tool = "Bash";
    // A detail with a line break: the brief uses only its first line.
    working.detail = "npm test -- --runInBand\n--watch";
    working.terminal = "kitty";
    working.todos = sampleTodos();
    working.contextTokens = 172'000;
    working.userMessage = "please make the socket tests pass again without sleeping";
    working.updatedAt = kNow - 5;
    working.tokensIn = 1'260'000;
    working.tokensOut = 15'000;
    working.subagents = 2;
    working.gitBranch = "fix/socket-race";
    working.gitDirty = true;
    working.console = {"PASS tests/ipc/server.test.ts",
                       "PASS tests/ipc/client.test.ts",
                       "FAIL tests/ipc/reader.test.ts",
                       "  ● reader › waits for the line",
                       "Tests: 1 failed, 41 passed"};

    SessionActivity waiting;
    waiting.sessionId = "b2";
    waiting.source = "codex";
    waiting.folder = "website";
    // A custom title made of markup tags; the waiting-hostile-title state shows how the row draws
    // such a title.
    waiting.customTitle = "<img src=/etc/passwd> <b>x</b>";
    waiting.cwd = "/tmp";
    waiting.event = "PermissionRequest";
    waiting.tool = "Edit";
    waiting.terminal = "gnome-terminal";
    waiting.updatedAt = kNow - 20;

    SessionActivity done;
    done.sessionId = "c3";
    done.source = "gemini";
    done.folder = "docs";
    done.task = "Rewrite the install guide";
    done.cwd = "/tmp";
    done.event = "Stop";
    // Gives the completed sample diff counts and no detail, which the completed-diff state shows
    // in the brief.
    done.diffStat = std::vector<std::int64_t>{3, 120, 4};
    done.updatedAt = kNow - 60;
    return {working, waiting, done};
}

std::map<std::string, SessionPhase> samplePhases()
{
    // Keyed by the sample ids. rowPreview looks a phase up for each of its three samples, which
    // are all present, and the card maps any other id to unknown.
    return {{"a1", SessionPhase::working}, {"b2", SessionPhase::waiting}, {"c3", SessionPhase::completed}};
}

std::unique_ptr<QWidget> chipPreview(const QJsonObject& fixture)
{
    auto backdrop = std::make_unique<Backdrop>();
    // A missing or unknown chip name falls through to the final branch and returns null.
    const QString chip = fixture.value(QStringLiteral("chip")).toString();
    if (chip == QStringLiteral("git")) {
        // A branch that is missing or not a string is passed to the chip as nullopt.
        const QJsonValue branch = fixture.value(QStringLiteral("branch"));
        backdrop->add(new GitChip(branch.isString() ? std::optional<QString>(branch.toString()) : std::nullopt,
                                  fixture.value(QStringLiteral("dirty")).toBool()));
    } else if (chip == QStringLiteral("context")) {
        // JSON numbers arrive as doubles; a missing tokens key reads as 0.
        backdrop->add(new ContextChip(static_cast<std::int64_t>(fixture.value(QStringLiteral("tokens")).toDouble())));
    } else if (chip == QStringLiteral("todo-list")) {
        std::vector<CVTodo> todos = sampleTodos();
        // Six more pending items make the list longer than the four samples; the first one added
        // reads "Follow-up task number 5" and the last "Follow-up task number 10".
        for (int i = 0; i < 6; ++i)
            todos.push_back({"Follow-up task number " + std::to_string(i + 5), "pending"});
        auto* list = new TodoList(todos);
        list->setFixedWidth(300);
        backdrop->add(list);
    } else if (chip == QStringLiteral("todo-progress")) {
        auto* progress = new TodoProgress(sampleTodos());
        progress->setFixedWidth(300);
        backdrop->add(progress);
    } else if (chip == QStringLiteral("interrupt")) {
        auto* button = new InterruptButton(fixture.value(QStringLiteral("running")).toBool(), {});
        backdrop->add(button);
        if (fixture.value(QStringLiteral("hover")).toBool()) {
            // A synthetic enter event at (15, 15), sent straight to the button, gives it its hover
            // look without a real pointer.
            QEnterEvent enter(QPointF(15, 15), QPointF(15, 15), QPointF(15, 15));
            QCoreApplication::sendEvent(button, &enter);
        }
    } else {
        return nullptr;
    }
    return backdrop;
}

std::unique_ptr<QWidget> rowPreview(const QJsonObject& fixture)
{
    // A missing or non-numeric session key reads as 0, which is the working sample; an index
    // outside 0 to 2 returns null.
    const int index = fixture.value(QStringLiteral("session")).toInt();
    std::vector<SessionActivity> sessions = sampleSessions();
    if (index < 0 || index >= static_cast<int>(sessions.size()))
        return nullptr;
    SessionActivity session = sessions[static_cast<std::size_t>(index)];
    if (fixture.value(QStringLiteral("remote")).toBool())
        session.host = "build-box";
    auto backdrop = std::make_unique<Backdrop>();
    // The row's padding follows the style of the list it sits in: the stored one here.
    StyleScope::set(backdrop.get(), CVInterfaceStyle::current());
    // Every sample id is in samplePhases, so this lookup always finds a real phase.
    auto* row = new SessionRow(session, samplePhases()[session.sessionId]);
    row->setFixedWidth(600);
    backdrop->add(row);
    if (fixture.value(QStringLiteral("hover")).toBool())
        row->setHovering(true);
    // reply-bar sets a draft; reply-bar-locked has no draft key, so its draft reads as an empty
    // string.
    if (fixture.value(QStringLiteral("replying")).toBool()) {
        row->toggleReply();
        row->setDraft(fixture.value(QStringLiteral("draft")).toString());
    }
    // Locking after the bar opened shows what a locked screen does to an open reply.
    row->setDecisionsAllowed(!fixture.value(QStringLiteral("locked")).toBool());
    return backdrop;
}

std::unique_ptr<QWidget> cardPreview(const QJsonObject& fixture)
{
    // First, so its terminal serves the rows from the start.
    auto backdrop = std::make_unique<Backdrop>();
    const auto phases = samplePhases();
    // The card asks this function for each session's phase. The double argument is ignored, and
    // ids outside the samples get unknown.
    auto* card = new ActivityCard([phases](const SessionActivity& session, double) {
        const auto found = phases.find(session.sessionId);
        return found == phases.end() ? SessionPhase::unknown : found->second;
    });
    // The card's clock is pinned to kNow so the sample ages stay fixed.
    card->setClock([] { return kNow; });
    card->setAnyConnected(fixture.value(QStringLiteral("connected")).toBool());
    // A missing or unrecognised style name falls back to classic.
    const auto style = CVInterfaceStyle::fromRawValue(fixture.value(QStringLiteral("style")).toString());
    card->setStyle(style.value_or(CVInterfaceStyle::classic));
    std::vector<SessionActivity> all = sampleSessions();
    // A missing sessions key reads as 0, which is what the idle states rely on.
    const int count = fixture.value(QStringLiteral("sessions")).toInt();
    std::vector<SessionActivity> shown;
    for (int i = 0; i < count; ++i) {
        // Counts above three cycle through the samples, and from the fourth on each id gains a
        // suffix so every shown id differs. A count of 8 gives a1, b2, c3, a1-3, b2-4, c3-5, a1-6
        // and b2-7, and the suffixed ids, missing from phases, get the unknown phase.
        SessionActivity session = all[static_cast<std::size_t>(i) % all.size()];
        if (i >= static_cast<int>(all.size()))
            session.sessionId += "-" + std::to_string(i);
        shown.push_back(session);
    }
    card->setSessions(shown, fixture.value(QStringLiteral("full")).toBool());
    backdrop->add(card);
    return backdrop;
}

// Puts the style name both in the fixture key cardPreview reads and in the interfaceStyle setting,
// so the card and the stored setting name the same style.
QJsonObject styled(const QString& style, QJsonObject fixture)
{
    fixture.insert(QStringLiteral("style"), style);
    fixture.insert(QStringLiteral("settings"), QJsonObject{{QStringLiteral("interfaceStyle"), style}});
    return fixture;
}

} // namespace

void registerSessionViewPreviews(PreviewRegistry& registry)
{
    registry.addView(
        QStringLiteral("session-chips"), QStringLiteral("git, context, to-do and interrupt chips"), chipPreview);
    // Each pair is a state name and its fixture, all for the session-chips view.
    const std::vector<std::pair<QString, QJsonObject>> chips{
        {"git-clean", {{"chip", "git"}, {"branch", "main"}}},
        {"git-dirty", {{"chip", "git"}, {"branch", "fix/socket-race"}, {"dirty", true}}},
        {"git-long",
         {{"chip", "git"}, {"branch", "feature/a-very-long-branch-name-that-goes-on-and-on-forever"}, {"dirty", true}}},
        {"context-70", {{"chip", "context"}, {"tokens", 140000}}},
        {"context-85", {{"chip", "context"}, {"tokens", 170000}}},
        {"context-100", {{"chip", "context"}, {"tokens", 2500000}}},
        {"todo-list", {{"chip", "todo-list"}}},
        {"todo-progress", {{"chip", "todo-progress"}}},
        {"interrupt-running", {{"chip", "interrupt"}, {"running", true}}},
        {"interrupt-waiting", {{"chip", "interrupt"}, {"running", false}}},
        {"interrupt-hover", {{"chip", "interrupt"}, {"running", true}, {"hover", true}}},
    };
    for (const auto& [name, fixture] : chips)
        registry.addState(QStringLiteral("session-chips"), name, fixture);

    registry.addView(QStringLiteral("session-row"), QStringLiteral("one session row of the list"), rowPreview);
    // Session indices follow sampleSessions: 0 is working, 1 is waiting and 2 is completed.
    registry.addState(QStringLiteral("session-row"), QStringLiteral("working"), {{"session", 0}});
    registry.addState(
        QStringLiteral("session-row"), QStringLiteral("working-hover"), {{"session", 0}, {"hover", true}});
    registry.addState(QStringLiteral("session-row"),
                      QStringLiteral("reply-bar"),
                      {{"session", 0}, {"hover", true}, {"replying", true}, {"draft", "use a deadline"}});
    registry.addState(QStringLiteral("session-row"),
                      QStringLiteral("reply-bar-locked"),
                      {{"session", 0}, {"hover", true}, {"replying", true}, {"locked", true}});
    registry.addState(QStringLiteral("session-row"), QStringLiteral("waiting-hostile-title"), {{"session", 1}});
    registry.addState(
        QStringLiteral("session-row"), QStringLiteral("remote"), {{"session", 0}, {"remote", true}, {"hover", true}});
    registry.addState(
        QStringLiteral("session-row"), QStringLiteral("completed-diff"), {{"session", 2}, {"hover", true}});
    // Only the setting carries the style here: rowPreview reads no style key and takes
    // CVInterfaceStyle::current() for the row's scope.
    registry.addState(QStringLiteral("session-row"),
                      QStringLiteral("focus-style"),
                      {{"session", 0}, {"settings", QJsonObject{{"interfaceStyle", "focus"}}}});

    registry.addView(
        QStringLiteral("activity-card"), QStringLiteral("the sessions at a glance, classic style"), cardPreview);
    registry.addState(QStringLiteral("activity-card"), QStringLiteral("idle"), {{"sessions", 0}});
    registry.addState(
        QStringLiteral("activity-card"), QStringLiteral("idle-connected"), {{"sessions", 0}, {"connected", true}});
    registry.addState(QStringLiteral("activity-card"), QStringLiteral("single"), {{"sessions", 1}});
    registry.addState(
        QStringLiteral("activity-card"), QStringLiteral("single-full"), {{"sessions", 1}, {"full", true}});
    registry.addState(QStringLiteral("activity-card"), QStringLiteral("list"), {{"sessions", 3}, {"full", true}});
    // Eight sessions is more than the three samples, so five of the rows carry suffixed ids.
    registry.addState(
        QStringLiteral("activity-card"), QStringLiteral("list-capped"), {{"sessions", 8}, {"full", true}});
    // The narrowest panel the settings allow: a title shares its line with its chips.
    registry.addState(QStringLiteral("activity-card"),
                      QStringLiteral("single-narrow-panel"),
                      {{"sessions", 1}, {"settings", QJsonObject{{"panelWidth", 420}}}});

    registry.addView(
        QStringLiteral("session-board"), QStringLiteral("the session list in each interface style"), cardPreview);
    for (const CVInterfaceStyle& style : CVInterfaceStyle::allCases()) {
        // Three states per style, named by its raw value and the count; a style whose raw value is
        // aurora gets aurora-0, aurora-1 and aurora-3.
        for (int count : {0, 1, 3}) {
            registry.addState(QStringLiteral("session-board"),
                              style.rawValue() + QStringLiteral("-%1").arg(count),
                              styled(style.rawValue(), {{"sessions", count}, {"full", true}}));
        }
    }
    // With full off, this state asks for five sessions, more than the three samples.
    registry.addState(QStringLiteral("session-board"),
                      QStringLiteral("aurora-5-capped"),
                      styled(QStringLiteral("aurora"), {{"sessions", 5}, {"full", false}}));
    QJsonObject narrow = styled(QStringLiteral("aurora"), {{"sessions", 3}, {"full", true}});
    // insert replaces the settings object that styled wrote, so the interfaceStyle is repeated
    // next to the narrowest panel width.
    narrow.insert(
        QStringLiteral("settings"),
        QJsonObject{{QStringLiteral("interfaceStyle"), QStringLiteral("aurora")}, {QStringLiteral("panelWidth"), 420}});
    registry.addState(QStringLiteral("session-board"), QStringLiteral("aurora-3-narrow-panel"), narrow);
}

} // namespace corvelle
