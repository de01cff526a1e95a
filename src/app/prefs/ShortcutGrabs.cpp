/*
 * Keeps the key grabs asked of `GlobalInput` equal to the global bindings and records the server's
 * answer for each action. The constructor installs the answer handler, follows the settings keys
 * that can change the wanted grabs, and makes the first request; `update` turns the settings into
 * a list of (action, chord) pairs and asks for them as one request. `answered` matches a reply
 * against the last request by position and turns each result into a state. `m_asked` and
 * `m_states` tie the two together: the states are only right for the request in `m_asked`.
 */
#include "app/prefs/ShortcutGrabs.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/CVShortcuts.h"
#include "app/prefs/Defaults.h"
#include "app/prefs/KeyEventAdapter.h"
#include "core/base/Log.h"
#include "core/base/OwningThread.h"

#include <QPointer>

namespace corvelle
{
namespace
{

ShortcutGrabs* g_shared = nullptr;

// Maps each grab result to the state of the same name; a value outside the listed cases reads as
// `notTaken`.
ShortcutGrabs::State stateOf(GrabResult result)
{
    switch (result) {
    case GrabResult::taken:
        return ShortcutGrabs::State::taken;
    case GrabResult::heldElsewhere:
        return ShortcutGrabs::State::heldElsewhere;
    case GrabResult::noSuchKey:
        return ShortcutGrabs::State::noSuchKey;
    case GrabResult::lost:
        return ShortcutGrabs::State::lost;
    }
    return ShortcutGrabs::State::notTaken;
}

} // namespace

ShortcutGrabs::ShortcutGrabs(GlobalInput& input, QObject* parent)
    : QObject(parent)
    , m_input(input)
{
    g_shared = this;
    // The handler checks this guard, so an answer that comes after this object has gone is
    // ignored.
    const QPointer<ShortcutGrabs> self(this);
    m_input.setGrabHandler([self](const std::vector<KeyGrab>& keys, const std::vector<GrabResult>& results) {
        if (self)
            self->answered(keys, results);
    });
    // Only the enabled switch and the shortcut keys change what is grabbed; other writes are
    // ignored.
    CVSettings::followAll(this, [this](const QString& key) {
        if (key == CVSettings::shortcutsEnabled.key || key.startsWith(CVSettings::shortcutPrefix))
            update();
    });
    update();
}

ShortcutGrabs::~ShortcutGrabs()
{
    if (g_shared == this)
        g_shared = nullptr;
    // The handler goes first, so releasing the keys below cannot call back into a half-destroyed
    // object.
    m_input.setGrabHandler({});
    // Gives the keys back to the other programs at once.
    if (!m_asked.empty())
        m_input.grabKeys({});
}

ShortcutGrabs* ShortcutGrabs::shared()
{
    OwningThread::checkMainThread("ShortcutGrabs::shared");
    return g_shared;
}

ShortcutGrabs::State ShortcutGrabs::state(CVAction action) const
{
    return m_states[static_cast<std::size_t>(action)];
}

void ShortcutGrabs::update()
{
    std::vector<std::pair<CVAction, KeyGrab>> wanted;
    if (CVSettings::shortcutsEnabled()) {
        for (const CVAction action : kAllActions) {
            const auto binding = CVShortcuts::get(action);
            if (!binding || !binding->isGlobal())
                continue;
            // A binding with no X11 chord is left out and stays `notTaken`.
            if (const auto chord = KeyEventAdapter::toX11(*binding))
                wanted.emplace_back(action, KeyGrab{chord->keysym, chord->modifiers});
        }
    }
    // `m_askedOnce` makes the first call always send a request, even an empty one. After that, an
    // unchanged list sends nothing, so a write that changes nothing does not reset the states to
    // `asking`.
    if (m_askedOnce && wanted == m_asked)
        return;
    m_askedOnce = true;
    m_asked = std::move(wanted);
    // Every action not in the new request goes back to `notTaken` before the asked ones become
    // `asking`.
    m_states.fill(State::notTaken);
    std::vector<KeyGrab> keys;
    for (const auto& [action, key] : m_asked) {
        m_states[static_cast<std::size_t>(action)] = State::asking;
        keys.push_back(key);
    }
    m_input.grabKeys(std::move(keys));
    emit changed();
}

void ShortcutGrabs::answered(const std::vector<KeyGrab>& keys, const std::vector<GrabResult>& results)
{
    // An answer to an earlier request than the newest is no longer true.
    if (keys.size() != m_asked.size() || results.size() != keys.size())
        return;
    // Keys are compared in order, pair by pair, because results are matched to actions by index.
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (!(keys[i] == m_asked[i].second))
            return;
    bool different = false;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const CVAction action = m_asked[i].first;
        State& state = m_states[static_cast<std::size_t>(action)];
        const State now = stateOf(results[i]);
        if (now == state)
            continue;
        different = true;
        state = now;
        // Only a change is logged, so a chord held elsewhere is reported once per change of its
        // state, not once per reply.
        if (const auto binding = CVShortcuts::get(action); binding && now != State::taken)
            logLine("Corvelle: the shortcut " + binding->display() + " (" + rawValue(action) + ") "
                    + (now == State::heldElsewhere ? "is held by another program"
                       : now == State::lost        ? "is no longer taken from other programs"
                                                   : "has no key on this keyboard")
                    + "; it works only in the panel");
    }
    if (different)
        emit changed();
}

} // namespace corvelle
