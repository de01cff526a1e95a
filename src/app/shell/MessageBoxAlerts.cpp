/*
 * Shows an alert as a modal warning box and returns the index of the clicked button. The first
 * given button accepts and is the default, and the rest reject. An alert with no buttons gets a
 * lone OK, which then returns 0.
 */
#include "app/shell/MessageBoxAlerts.h"

#include "app/kit/PlainText.h"

#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace corvelle
{

int MessageBoxAlerts::present(const AlertSpec& alert)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Corvelle"), alert.message);
    box.setInformativeText(alert.informativeText);
    box.setTextFormat(Qt::PlainText);
    // The informative text can be outside text (ssh output, a file's contents).
    showLabelsAsPlainText(&box);
    std::vector<QAbstractButton*> buttons;
    for (int i = 0; i < alert.buttons.size(); ++i) {
        QPushButton* button =
            box.addButton(alert.buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
        if (i == 0)
            box.setDefaultButton(button);
        buttons.push_back(button);
    }
    if (buttons.empty())
        buttons.push_back(box.addButton(QMessageBox::Ok));
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i])
            return static_cast<int>(i);
    }
    // Reached when the clicked button is none of those collected.
    return -1;
}

} // namespace corvelle
