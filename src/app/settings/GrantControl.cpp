/*
 * Provides the control for the global-shortcuts row and the two texts that go with it, all driven
 * by one `granted` flag. The control holds only a `GrantedMark`, which `showGranted` shows or
 * hides. `caption` and `keysNote` choose their wording from the same flag, so the row and the note
 * agree.
 */
#include "app/settings/GrantControl.h"

#include "app/settings/GrantedMark.h"

#include <QHBoxLayout>

namespace corvelle
{

GrantControl::GrantControl(QWidget* parent)
    : QWidget(parent)
{
    auto* line = new QHBoxLayout(this);
    // Zero margins keep the mark aligned with the edges of other row controls.
    line->setContentsMargins(0, 0, 0, 0);
    m_mark = new GrantedMark(this);
    m_mark->setObjectName(QStringLiteral("grantedMark"));
    line->addWidget(m_mark);
}

void GrantControl::showGranted(bool granted)
{
    // When not granted, the control stays in the row but shows nothing.
    m_mark->setVisible(granted);
}

QString GrantControl::caption(bool granted)
{
    return granted ? QStringLiteral("Work in every application: a bound key goes to Corvelle alone, never to the "
                                    "program in front.")
                   : QStringLiteral("Work only while the panel has focus: this desktop does not let Corvelle take "
                                    "keys from other applications (Wayland, or no X display).");
}

QString GrantControl::keysNote(bool granted)
{
    const QString record =
        QStringLiteral("Click a shortcut to record a new one, Backspace to clear, Escape to cancel. ");
    const QString decisions = QStringLiteral("Decision keys act only while the panel shows the request's card.");
    // Both branches share the recording hint at the start and the decision-key sentence at the
    // end; only the middle sentence depends on `granted`.
    if (granted)
        return record
               + QStringLiteral("A key with Ctrl, Alt or Super is taken from every other program while Corvelle "
                                "runs: it acts here and never reaches the terminal, so the standard keys use Super, "
                                "which no terminal program gets. Other keys act only while the panel has the "
                                "keyboard. ")
               + decisions;
    // Nothing is taken from other programs here: every key reaches the panel only while it has focus.
    return record
           + QStringLiteral("On this desktop every key acts only while the panel has the keyboard; other programs "
                            "keep their keys. ")
           + decisions;
}

} // namespace corvelle
