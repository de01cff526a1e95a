/*
 * Combines the screen-lock flag and the store's privacy hold into one answer, recomputed on either
 * change and announced only when it flips.
 */
#include "app/panel/DecisionGate.h"

#include "app/services/EventStore.h"

namespace corvelle
{

DecisionGate::DecisionGate(EventStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    connect(&m_store, &EventStore::privacyHoldChanged, this, [this](bool) { update(); });
    // Catches a hold already on at construction, since m_allowed starts true.
    update();
}

void DecisionGate::setScreenLocked(bool locked)
{
    m_locked = locked;
    update();
}

void DecisionGate::update()
{
    const bool allowed = !m_locked && !m_store.privacyHold();
    if (allowed == m_allowed)
        return;
    m_allowed = allowed;
    emit changed(allowed);
}

} // namespace corvelle
