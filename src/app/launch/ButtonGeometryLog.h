#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class QWidget;

namespace corvelle
{

class ApprovalCard;
class CodexQuestionCard;
class PaletteView;

/// For desktop tests that click the panel's buttons: when the application starts with
/// CORVELLE_TEST_LOG_GEOMETRY set, it writes to standard error where each decision and header
/// button of the expanded panel lies inside the panel's window, whenever one is shown, moved or
/// resized, which request each shown approval card holds with its cut note, its line about hidden
/// characters and the start of what its command block draws, when a card has stood unchanged long
/// enough to take a click or key ("card \"<id>\" settled"), when the palette shows and when its
/// approve-all has stood long enough ("palette \"<what it offers>\" settled"), when a Codex
/// question card shows or goes ("codex card \"<item title>\" shown", "… hidden"), where its
/// option rows lie and when the item it shows has stood long enough ("codex card \"<item title>\"
/// settled"), each press on or act of a deciding control with whether it was taken and how long
/// the control had stood ("press on \"<name>\" refused, stood 150 ms"), and where the lists,
/// their rows, the timeline footer and an open reply field lie. It tells nothing a screenshot
/// would not and decides nothing; the views themselves know nothing of it.
class ButtonGeometryLog final : public QObject
{
public:
    /// Watching the whole application when the variable is set; none otherwise.
    static std::unique_ptr<ButtonGeometryLog> startFromEnvironment();
    ~ButtonGeometryLog() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ButtonGeometryLog();
    void write();
    /// Writes each time `card` settles from now on.
    void watchSettle(ApprovalCard* card);
    /// Writes when `palette` shows and each time its decision gate settles from now on.
    void watchPalette(PaletteView* palette);
    /// Writes each time `card`'s decision gate settles on the item it shows from now on.
    void watchCodexCard(CodexQuestionCard* card);
    void writeParts(const QWidget* content, const QWidget* window);
    /// Writes "Corvelle: <what> in x,y size wxh" with the place of `view`'s window on screen.
    void writeWithPlace(const QString& what, const QWidget* view);
    /// Writes each press on a control of `view`'s decision gate, and each time one is asked to
    /// act, with whether it was let through and how long the control had stood unchanged.
    void watchJudged(const QObject* view);

    bool m_queued = false;
    /// The approval cards whose settling is written.
    QSet<const QObject*> m_settleWatched;
    QString m_loggedParts;
};

} // namespace corvelle
