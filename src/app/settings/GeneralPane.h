#pragma once

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QPushButton;

namespace corvelle
{

class CurrentPolicies;
class CVToggle;
class MinRiskPicker;
class SecondsField;
class SectionCard;
class SettingRow;

/// The General pane: whether the user's rule files are in force (first, and only while one is
/// not), how the panel behaves, starting at login, which permissions reach the notch, the undo
/// window, the safe list and the per-project policies file. Every control
/// starts from the stored value when the pane is built and writes each change at once.
class GeneralPane final : public QWidget
{
    Q_OBJECT
public:
    /// What the pane does outside the settings file; empty members get the application's own.
    struct Options
    {
        /// Whether the application starts at login now, and the switch for it.
        std::function<bool()> launchAtLogin;
        std::function<void(bool)> setLaunchAtLogin;
        /// The policies and safe list in force: while a file cannot be used, why is said at the
        /// top of the pane, first of all, and its row points there. None shows none.
        const CurrentPolicies* rules = nullptr;
    };

    /// Which of the user's rule files a row is about.
    enum class RuleFile
    {
        safeList,
        policies,
    };
    /// The line at the top of the pane while the file is there but cannot be used: the file, why
    /// (where in it, for JSON that does not parse; who else could write it) and what holds
    /// meanwhile. None while the file is fine.
    static std::optional<QString> problemLine(RuleFile file, const std::optional<std::string>& problem);
    /// The caption of the file's own row further down: its usual help while the file is fine,
    /// else a pointer to the line at the top.
    static QString rowCaption(RuleFile file, bool broken);

    explicit GeneralPane(Options options, QWidget* parent = nullptr);
    explicit GeneralPane(QWidget* parent = nullptr);

    /// "Edit…" of the safe list: makes sure the file holds a list (a missing file gets the
    /// defaults; a file that does not read stays as it is, being the user's to mend) and opens it.
    /// `failed`, when given, hears on the GUI thread when no application opened the file.
    static void editSafeList(std::function<void(const QString& file)> failed = {});
    /// "Edit…" of the per-project policies: creates the file as "[]" when nothing is there, never
    /// replacing what is, and opens it; `failed` as for the safe list.
    static void editPolicies(std::function<void(const QString& file)> failed = {});

    /// Shows each rule file's problem at the top of the pane as a warning, with a pointer to it in
    /// the file's row; the top card is hidden and the rows read as usual while both files are fine.
    void showProblems(const std::optional<std::string>& safeListProblem,
                      const std::optional<std::string>& policiesProblem);

private:
    void showProblems(const CurrentPolicies& rules);

    CVToggle* m_collapseOnLeave = nullptr;
    CVToggle* m_launchAtLogin = nullptr;
    CVToggle* m_autoHide = nullptr;
    CVToggle* m_smartSuppression = nullptr;
    MinRiskPicker* m_minRisk = nullptr;
    SecondsField* m_undo = nullptr;
    CVToggle* m_safeList = nullptr;
    QPushButton* m_editSafeList = nullptr;
    QPushButton* m_editPolicies = nullptr;
    SettingRow* m_safeListRow = nullptr;
    SettingRow* m_policiesRow = nullptr;
    // The first card of the pane, shown only while a rule file cannot be used.
    SectionCard* m_rulesCard = nullptr;
};

} // namespace corvelle
