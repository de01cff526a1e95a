/*
 * Owns one window-server space at the top level for its whole life, and moves at most one window
 * into and out of it, remembering the window number so it can be taken out later.
 */
#include "app/panel/LockScreenSpace.h"

#include "core/base/Log.h"

#include <QWidget>

#include <limits>

namespace corvelle
{

LockScreenSpace::LockScreenSpace(WindowServerSpaces& spaces)
    : m_spaces(spaces)
{
    m_space = m_spaces.create();
    m_spaces.setAbsoluteLevel(m_space, kLevel);
    m_spaces.show(m_space);
}

LockScreenSpace::~LockScreenSpace()
{
    m_spaces.hide(m_space);
    m_spaces.destroy(m_space);
}

void LockScreenSpace::attach(QWidget& window)
{
    attach(static_cast<WindowServerSpaces::WindowNumber>(window.winId()));
}

void LockScreenSpace::attach(WindowServerSpaces::WindowNumber windowNumber)
{
    detach();
    // A window whose number cannot be remembered could never be taken out again: it stays out.
    if (windowNumber < std::numeric_limits<std::int32_t>::min()
        || windowNumber > std::numeric_limits<std::int32_t>::max()) {
        logLine("Corvelle: the panel's window number does not fit the lock-screen space; not attached");
        return;
    }
    m_spaces.addWindow(windowNumber, m_space);
    // Remembered only after addWindow, so detach later removes just a window that was actually
    // added.
    m_attached = static_cast<std::int32_t>(windowNumber);
}

void LockScreenSpace::detach()
{
    // Covers both no attach yet and a refused attach: there is nothing to remove.
    if (!m_attached)
        return;
    m_spaces.removeWindow(*m_attached, m_space);
    m_attached.reset();
}

} // namespace corvelle
