#pragma once

#include "app/views/SessionRowModel.h"
#include "core/records/SessionActivity.h"
#include "core/records/SessionPhase.h"

#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

class QBoxLayout;
class QHBoxLayout;
class QLineEdit;
class QVBoxLayout;

namespace corvelle
{

class AgentIcon;
class CapsuleTextButton;
class ContextChip;
class InterruptButton;
class LinesLabel;
class LinkChipRow;
class PiecesLine;
class StatusGlyphView;
class SymbolButton;
class TerminalIcon;
class TitleChipsLine;
class TodoProgress;

/// Runs a program with arguments in a new terminal, in a folder. Set by whoever hosts the views.
using LaunchInTerminal =
    std::function<void(const std::filesystem::path& folder, const std::vector<std::string>& arguments)>;

/// One agent session as a line of the session list: the left part jumps to the agent's terminal;
/// beside it the timeline, diff, reply and interrupt controls; under it, while open, a reply bar.
///
/// A row is kept for its session across refreshes (`setSession`), so the draft reply, the open
/// bar and the hover survive the list's redraws.
class SessionRow final : public QWidget
{
    Q_OBJECT
public:
    SessionRow(const SessionActivity& session, SessionPhase phase, QWidget* parent = nullptr);

    /// Shows a newer record of the session (or another phase); keeps the draft and the open bar.
    /// The same record in the same phase and style leaves the row as it is. `idHint` is shown
    /// after the title, to tell the row from another that reads the same.
    void setSession(const SessionActivity& session, SessionPhase phase, std::optional<QString> idHint = std::nullopt);
    /// How many times the row has laid its content out, for the tests and benchmarks that prove
    /// a refresh touches only the rows that changed.
    std::uint64_t rebuildCount() const
    {
        return m_rebuilds;
    }
    /// While false (the screen is locked) the reply bar and the interrupt are disabled.
    void setDecisionsAllowed(bool allowed);
    void setLaunch(LaunchInTerminal launch);

    const SessionActivity& session() const
    {
        return m_session;
    }
    SessionPhase phase() const
    {
        return m_phase;
    }
    const SessionRowModel& model() const
    {
        return m_model;
    }
    bool hovering() const
    {
        return m_hovering;
    }
    bool replying() const
    {
        return m_replying;
    }
    QString draft() const;
    void setDraft(const QString& text);

    /// The row's actions, as the buttons run them.
    void setHovering(bool hovering);
    void toggleReply();
    /// Sends `text` to the agent's terminal: trimmed; nothing happens when nothing is left.
    void send(const QString& text);
    void interrupt();
    void showDiff();
    void jump();

    QMargins mainLineMargins() const;

    /// Whether the terminal's name is shown beside the controls at the row's width: it is left
    /// out first, then the context gauge, before the title is cut below its first words.
    bool terminalHasRoom() const
    {
        return m_terminalHasRoom;
    }

    /// Padding of the main line by the style around the row: classic 9 above and below and 18 at
    /// the sides, focus 12 all round, aurora and studio 9 and 12.
    static QMargins mainLinePadding(const CVInterfaceStyle& style);

signals:
    /// The user asked for the session's activity timeline.
    void timelineRequested(const QString& sessionId);
    /// An interrupt reached the agent's terminal.
    void interruptDelivered(const QString& sessionId);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The parts the constructor builds: the main line (the jump area with the agent's icon and
    // the texts, then the controls) and, under it, the reply bar.
    QWidget* buildMainLine();
    QWidget* buildJumpArea();
    QWidget* buildTexts();
    void buildControls();
    QWidget* buildReplyBar();
    void rebuild();
    void updateControls();
    /// Shares the main line's width between the title and the chips (`shareTitleRoom`).
    void fitTitle();

    SessionActivity m_session;
    SessionPhase m_phase;
    std::optional<QString> m_idHint;
    SessionRowModel m_model;
    QString styleKey() const;
    /// The styles the row was last laid out in.
    QString m_builtStyle;
    std::uint64_t m_rebuilds = 0;
    bool m_decisionsAllowed = true;
    bool m_hovering = false;
    bool m_replying = false;
    LaunchInTerminal m_launch;

    QWidget* m_main = nullptr;
    QHBoxLayout* m_mainLayout = nullptr;
    QWidget* m_jump = nullptr;
    QHBoxLayout* m_jumpLayout = nullptr;
    AgentIcon* m_icon = nullptr;
    QString m_iconSource;
    QVBoxLayout* m_textColumn = nullptr;
    StatusGlyphView* m_glyph = nullptr;
    LinesLabel* m_title = nullptr;
    ContextChip* m_context = nullptr;
    TitleChipsLine* m_titleLine = nullptr;
    LinesLabel* m_userLine = nullptr;
    TodoProgress* m_todos = nullptr;
    PiecesLine* m_brief = nullptr;
    LinkChipRow* m_links = nullptr;
    std::optional<std::string> m_linksText;
    QHBoxLayout* m_controls = nullptr;
    SymbolButton* m_diffButton = nullptr;
    TerminalIcon* m_terminalIcon = nullptr;
    std::optional<std::string> m_terminalName;
    bool m_terminalHasRoom = true;
    SymbolButton* m_replyButton = nullptr;
    InterruptButton* m_interrupt = nullptr;
    QWidget* m_replyBar = nullptr;
    QLineEdit* m_field = nullptr;
    std::vector<CapsuleTextButton*> m_quick;
};

} // namespace corvelle
