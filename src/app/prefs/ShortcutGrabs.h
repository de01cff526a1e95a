#pragma once

#include "app/prefs/CVAction.h"
#include "platform/GlobalInput.h"

#include <QObject>

#include <array>
#include <utility>
#include <vector>

namespace corvelle
{

/// Keeps the chords taken from other applications equal to the global bindings (`CVShortcut::
/// isGlobal`) while shortcuts are on, follows every change of them in the settings, and knows
/// for each action whether the X server gave its chord to Corvelle. A chord another program
/// holds is logged once and shown in the Shortcuts pane; that key then works only in the panel.
class ShortcutGrabs final : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        /// Unbound, bound to a key that acts only in the panel, or shortcuts are off.
        notTaken,
        /// Asked for; the server's answer has not come yet.
        asking,
        taken,
        heldElsewhere,
        noSuchKey,
        /// Taking keys from other programs stopped (the X connection failed or was lost).
        lost,
    };

    /// Becomes the shared instance until it ends.
    explicit ShortcutGrabs(GlobalInput& input, QObject* parent = nullptr);
    ~ShortcutGrabs() override;
    ShortcutGrabs(const ShortcutGrabs&) = delete;
    ShortcutGrabs& operator=(const ShortcutGrabs&) = delete;

    State state(CVAction action) const;

    /// The running application's grabs; null when nothing takes keys (tests, previews).
    static ShortcutGrabs* shared();

signals:
    /// A state changed.
    void changed();

private:
    void update();
    void answered(const std::vector<KeyGrab>& keys, const std::vector<GrabResult>& results);

    GlobalInput& m_input;
    std::vector<std::pair<CVAction, KeyGrab>> m_asked;
    bool m_askedOnce = false;
    std::array<State, kAllActions.size()> m_states{};
};

} // namespace corvelle
