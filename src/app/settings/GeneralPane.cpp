/*
 * Builds the General settings pane as a column of cards: a hidden warning card for rule files not
 * in force, then the panel, startup and approval settings, each control built from its stored
 * setting. When `Options::rules` is given, the constructor calls `showProblems` at once and again
 * on every `changed` signal. `showProblems` rewrites both rule-file row captions and refills the
 * top card. The two "Edit…" buttons first make sure their file holds a list, then hand it to
 * `UrlOpener`. If no application opens it, the failure is written back into the clicked row
 * through a guarded pointer.
 */
#include "app/settings/GeneralPane.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "app/services/CurrentPolicies.h"
#include "app/settings/CVToggle.h"
#include "app/settings/MinRiskPicker.h"
#include "app/settings/PaneControls.h"
#include "app/settings/SecondsField.h"
#include "app/settings/SectionCard.h"
#include "app/settings/SettingRow.h"
#include "core/base/UniqueFd.h"
#include "core/policy/Policies.h"
#include "core/policy/SafeList.h"
#include "platform/UrlOpener.h"

#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace corvelle
{
namespace
{

void openFile(const std::filesystem::path& file, std::function<void(const QString& file)> failed)
{
    // `QFile::decodeName` turns the path's bytes into a QString with the local file-name encoding,
    // so the URL names the same file on disk.
    const QString path = QFile::decodeName(file.c_str());
    // `failed` and the decoded path are captured by value, so the callback stays valid after this
    // function returns.
    UrlOpener::shared().openReporting(QUrl::fromLocalFile(path), [failed, path](std::optional<QString> failure) {
        // A default-constructed `failed` is skipped: `editSafeList()` with no argument opens the
        // file and reports nothing.
        if (failure && failed)
            failed(path);
    });
}

// Where the user clicked "Edit…": the row's caption says the open failed and where the file is,
// until the pane is built again.
std::function<void(const QString&)> sayInRow(SettingRow* row)
{
    // The `QPointer` becomes null if the row is deleted before the opener reports back, so the
    // caption is set only on a row that still exists.
    return [row = QPointer<SettingRow>(row)](const QString& file) {
        if (row)
            row->setCaption(QStringLiteral("No application opened it. The file is %1").arg(file));
    };
}

const QString kSafeListCaption = QStringLiteral("The patterns that qualify. Plain JSON.");
const QString kPoliciesCaption =
    QStringLiteral("Strict folders can disable Bypass / Always Allow / the safe list by path prefix.");

} // namespace

// `broken` wins over the file kind. For example, `rowCaption(RuleFile::policies, false)` gives the
// policies help text, and `rowCaption(RuleFile::policies, true)` gives the pointer to the top
// card.
QString GeneralPane::rowCaption(RuleFile file, bool broken)
{
    if (broken)
        return QStringLiteral("Not used now: why is at the top of this pane.");
    return file == RuleFile::safeList ? kSafeListCaption : kPoliciesCaption;
}

std::optional<QString> GeneralPane::problemLine(RuleFile file, const std::optional<std::string>& problem)
{
    if (!problem)
        return std::nullopt;
    const bool safeList = file == RuleFile::safeList;
    return QStringLiteral("%1 is not used: %2. %3")
        .arg(safeList ? QStringLiteral("safelist.json") : QStringLiteral("policies.json"),
             QString::fromStdString(*problem),
             safeList ? QStringLiteral("It approves nothing until it is fixed.")
                      : QStringLiteral("Every folder is strict until it is fixed."));
}

// Default `Options` give the application's own launch-at-login functions and no rule-file
// warnings.
GeneralPane::GeneralPane(QWidget* parent)
    : GeneralPane(Options{}, parent)
{
}

GeneralPane::GeneralPane(Options options, QWidget* parent)
    : QWidget(parent)
{
    // Empty function members are filled from `CVSettings`, so the toggle below always has both a
    // reader and a writer; a caller can supply its own instead.
    if (!options.launchAtLogin)
        options.launchAtLogin = [] { return CVSettings::launchAtLogin(); };
    if (!options.setLaunchAtLogin)
        options.setLaunchAtLogin = [](bool enabled) { CVSettings::setLaunchAtLogin(enabled); };

    QVBoxLayout* column = PaneControls::cardColumn(this);

    // A rule file that cannot be used changes what gets approved everywhere: it is said before
    // anything else, where the pane opens, not at the bottom of a scrolled page.
    m_rulesCard = new SectionCard(QStringLiteral("Rule files not in force"), std::nullopt, this);
    m_rulesCard->setObjectName(QStringLiteral("ruleFileProblems"));
    // Hidden until `showProblems` finds a problem. It is added to the column first, so it sits
    // above every other card.
    m_rulesCard->hide();
    column->addWidget(m_rulesCard);

    auto* panel = new SectionCard(QStringLiteral("Panel"), std::nullopt, this);
    m_collapseOnLeave = PaneControls::toggle(CVSettings::collapseOnLeave);
    // The third `SettingRow` argument is true for every row except the last of its card.
    // `showProblems` follows the same pattern, passing true for the policies row only when a
    // safe-list row follows it.
    panel->addRow(
        new SettingRow(QStringLiteral("Collapse when the pointer leaves"),
                       QStringLiteral("Off keeps an opened panel up until Esc, a decision, or the dwell timer."),
                       false,
                       m_collapseOnLeave));
    column->addWidget(panel);

    auto* startup = new SectionCard(QStringLiteral("Startup"), std::nullopt, this);
    // The current value is read once, here. Later switches go through `setLaunchAtLogin`.
    m_launchAtLogin = new CVToggle(options.launchAtLogin(), options.setLaunchAtLogin);
    m_launchAtLogin->setObjectName(QStringLiteral("launchAtLogin"));
    startup->addRow(new SettingRow(QStringLiteral("Launch at login"), std::nullopt, true, m_launchAtLogin));
    m_autoHide = PaneControls::toggle(CVSettings::autoHideWhenIdle);
    startup->addRow(new SettingRow(
        QStringLiteral("Auto-hide when idle"),
        QStringLiteral("Disappear entirely when no agent is working \u2014 keeps the panel off fullscreen video."),
        true,
        m_autoHide));
    m_smartSuppression = PaneControls::toggle(CVSettings::smartSuppression);
    startup->addRow(
        new SettingRow(QStringLiteral("Smart suppression"),
                       QStringLiteral("Don't pop cards while the agent's own terminal is the app you're looking at."),
                       false,
                       m_smartSuppression));
    column->addWidget(startup);

    auto* approvals = new SectionCard(
        QStringLiteral("Approvals"),
        QStringLiteral(
            "Below the threshold, the agent's own terminal prompt handles it \u2014 the panel never sees it."),
        this);
    m_minRisk = new MinRiskPicker;
    // The setting's key is used as the object name, so the control can be found by that key.
    m_minRisk->setObjectName(CVSettings::notchMinRisk.key);
    approvals->addRow(new SettingRow(QStringLiteral("Panel handles"),
                                     QStringLiteral("Which permissions are worth interrupting you for."),
                                     true,
                                     m_minRisk));
    // The store callback returns the value read back from the setting rather than the typed one,
    // so the field can show what was actually kept.
    m_undo = PaneControls::storedSecondsField(CVSettings::undoSeconds(), 44, QStringLiteral("sec"), [](int seconds) {
        CVSettings::undoSeconds.set(seconds);
        return CVSettings::undoSeconds();
    });
    m_undo->setObjectName(CVSettings::undoSeconds.key);
    approvals->addRow(
        new SettingRow(QStringLiteral("Undo window"),
                       QStringLiteral("Hold decisions this long so they can be taken back. 0 sends them instantly."),
                       true,
                       m_undo));
    m_safeList = PaneControls::toggle(CVSettings::safeListEnabled);
    approvals->addRow(new SettingRow(
        QStringLiteral("Auto-approve safe list"),
        QStringLiteral("Opt-in command prefixes approve silently. Arguments can change behavior; review your list."),
        true,
        m_safeList));
    m_editSafeList = PaneControls::smallButton(QStringLiteral("Edit\u2026"));
    m_editSafeList->setObjectName(QStringLiteral("editSafeListButton"));
    // The row starts with its normal caption; `showProblems` may replace it with a pointer to the
    // top card.
    m_safeListRow =
        new SettingRow(QStringLiteral("Safe list"), rowCaption(RuleFile::safeList, false), true, m_editSafeList);
    // The failure callback is made from `m_safeListRow` on each click. Because `this` is the
    // connection context, the connection ends with the pane.
    connect(m_editSafeList, &QPushButton::clicked, this, [this] { editSafeList(sayInRow(m_safeListRow)); });
    approvals->addRow(m_safeListRow);
    m_editPolicies = PaneControls::smallButton(QStringLiteral("Edit\u2026"));
    m_editPolicies->setObjectName(QStringLiteral("editPoliciesButton"));
    m_policiesRow = new SettingRow(
        QStringLiteral("Per-project policies"), rowCaption(RuleFile::policies, false), false, m_editPolicies);
    connect(m_editPolicies, &QPushButton::clicked, this, [this] { editPolicies(sayInRow(m_policiesRow)); });
    approvals->addRow(m_policiesRow);
    column->addWidget(approvals);

    // Showing the problems before connecting means the pane is correct from its first paint. The
    // connection is dropped when either the pane or `rules` is destroyed.
    if (options.rules) {
        showProblems(*options.rules);
        connect(
            options.rules, &CurrentPolicies::changed, this, [this, rules = options.rules] { showProblems(*rules); });
    }
}

void GeneralPane::showProblems(const CurrentPolicies& rules)
{
    showProblems(rules.safeListProblem(), rules.policiesProblem());
}

void GeneralPane::showProblems(const std::optional<std::string>& safeListProblem,
                               const std::optional<std::string>& policiesProblem)
{
    // A rule file that does not read changes what gets approved: it is a warning, not help text.
    const auto show = [](RuleFile file, SettingRow* row, const std::optional<std::string>& problem) {
        // Both the text and the tone follow the problem: a warning pointer while the file is
        // broken, the plain help text once it is fine again.
        row->setCaption(rowCaption(file, problem.has_value()),
                        problem ? SettingRow::Tone::warning : SettingRow::Tone::plain);
    };
    show(RuleFile::safeList, m_safeListRow, safeListProblem);
    show(RuleFile::policies, m_policiesRow, policiesProblem);
    // The top card holds one row per file that cannot be used, policies first: they hold every
    // folder, the safe list only its own approvals.
    m_rulesCard->clearRows();
    // The third argument is true only when a safe-list row will follow. For example, with both
    // files broken the card holds two rows, the first marked as not last.
    if (policiesProblem) {
        auto* row = new SettingRow(QStringLiteral("Per-project policies"), std::nullopt, safeListProblem.has_value());
        row->setCaption(problemLine(RuleFile::policies, policiesProblem), SettingRow::Tone::warning);
        m_rulesCard->addRow(row);
    }
    if (safeListProblem) {
        auto* row = new SettingRow(QStringLiteral("Safe list"), std::nullopt, false);
        row->setCaption(problemLine(RuleFile::safeList, safeListProblem), SettingRow::Tone::warning);
        m_rulesCard->addRow(row);
    }
    // With both problems empty, the card is left cleared and hidden. A single problem shows the
    // card with one row.
    m_rulesCard->setVisible(policiesProblem || safeListProblem);
}

// Static and independent of any pane instance, so these edit functions can be called without a
// `GeneralPane`.
void GeneralPane::editSafeList(std::function<void(const QString& file)> failed)
{
    // Reading writes the defaults into a missing file and leaves one that does not read alone.
    (void)SafeList::patterns();
    // The file is opened even if it still does not parse, so the user can mend it.
    openFile(SafeList::url(), std::move(failed));
}

void GeneralPane::editPolicies(std::function<void(const QString& file)> failed)
{
    const std::filesystem::path file = Policies::url();
    std::error_code ec;
    // Anything at the path, a dangling link included, is the user's: only an empty place gets
    // the empty list, and the exclusive create never replaces a file that appears meanwhile.
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ec))) {
        // `O_EXCL` makes the create fail if anything appeared at the path, and `O_NOFOLLOW`
        // refuses a symlink as the last component. `0600` limits the new file to its owner, and
        // `UniqueFd` closes the descriptor at the end of the block.
        const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // The two bytes `[]` are an empty JSON list. If the create failed, the file at the path is
        // still opened as it is.
        if (fd.valid())
            (void)!::write(fd.get(), "[]", 2);
    }
    openFile(file, std::move(failed));
}

} // namespace corvelle
