#pragma once

#include "app/prefs/CVAction.h"

#include <QWidget>

#include <array>

class QTimer;

namespace corvelle
{

class AccessibilityTrust;
class CVToggle;
class GrantControl;
class SectionCard;
class SettingRow;
class ShortcutField;
class ShortcutGrabs;

/// The Shortcuts pane: the switch for every shortcut, whether keys can be taken from other
/// applications (polled), and one recorder per action for its key binding, with a line in the
/// row when another program holds that key. Every change of a binding rebuilds the six rows
/// from the stored bindings.
class ShortcutsPane final : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        /// Where the global-shortcuts row looks; the shared check when null.
        AccessibilityTrust* trust = nullptr;
        /// How often it looks again.
        int pollMilliseconds = 1500;
        /// Whose taken keys the rows report; the running application's when null.
        ShortcutGrabs* grabs = nullptr;
    };

    /// The kinds of row the pane shows.
    enum class Row
    {
        /// "Enable keyboard shortcuts", the switch for every shortcut.
        enableSwitch,
        /// Whether keys can be taken from other applications.
        globalShortcuts,
        /// One action's key binding.
        actionKey,
        /// The panel's own palette key.
        palette,
    };
    /// Whether a row reads as dimmed: while every shortcut is off, the rows about keys that
    /// cannot act then are, and still show their keys and take edits for later; the switch
    /// itself and the palette key, which the panel handles either way, stay live.
    static bool dimmed(Row row, bool shortcutsOn);

    explicit ShortcutsPane(QWidget* parent = nullptr);
    explicit ShortcutsPane(Options options, QWidget* parent = nullptr);
    ~ShortcutsPane() override;

    ShortcutField* field(CVAction action) const;
    /// The row of an action's binding.
    SettingRow* row(CVAction action) const;
    /// Raised by one at every change of a binding.
    int revision() const
    {
        return m_revision;
    }

private:
    AccessibilityTrust& trust() const;
    void pollTrust();
    void buildKeyRows();
    void showGrabs();
    void bindingChanged();
    /// Dims the rows as the switch stands now.
    void showSwitch();

    Options m_options;
    bool m_axGranted = false;
    int m_revision = 0;
    bool m_rebuildQueued = false;
    CVToggle* m_enable = nullptr;
    SettingRow* m_accessibilityRow = nullptr;
    GrantControl* m_access = nullptr;
    SectionCard* m_keys = nullptr;
    SettingRow* m_paletteRow = nullptr;
    std::array<ShortcutField*, 6> m_fields{};
    std::array<SettingRow*, 6> m_rows{};
    QTimer* m_poll = nullptr;
};

} // namespace corvelle
