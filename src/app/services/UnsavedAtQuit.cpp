/*
 * Deals with records still unsaved at quit: toldAtQuit builds the message, and settle loops on the
 * store's problem() until it is clear, asking through AlertPresenter when it can, else writing the
 * message to the log and standard error.
 */
#include "app/services/UnsavedAtQuit.h"

#include "app/services/AlertPresenter.h"
#include "core/base/Log.h"

#include <cstdio>

namespace corvelle::UnsavedAtQuit
{

std::string toldAtQuit(const std::string& problem, bool journalKeeps)
{
    const std::string start = "Corvelle: quitting with records not saved (" + problem + "): ";
    if (journalKeeps)
        return start
               + "the latest decisions are kept in the decisions journal and go into the timeline and the "
                 "statistics at the next start; the latest sessions are lost.";
    return start + "the latest decisions, sessions or statistics are lost.";
}

bool settle(const Records& records, AlertPresenter& alerts, bool canAsk)
{
    // problem() is read again after each tryAgain, so the loop ends only when it gives none or the
    // user quits; an unset journalKeeps counts as false.
    for (auto problem = records.problem(); problem; problem = records.problem()) {
        const std::string told = toldAtQuit(*problem, records.journalKeeps && records.journalKeeps());
        if (!canAsk) {
            logLine(told);
            std::fprintf(stderr, "%s\n", told.c_str());
            return true;
        }
        const AlertSpec question{
            QStringLiteral("Some records could not be saved"),
            QStringLiteral("%1. The latest decisions, sessions or statistics are only in memory and are lost if "
                           "Corvelle quits now. Free some room and try again, or quit without them.")
                .arg(QString::fromStdString(*problem)),
            {QStringLiteral("Try Again"), QStringLiteral("Quit Without Saving")},
        };
        // Button 0 is "Try Again"; any other answer quits with the message logged.
        if (alerts.present(question) != 0) {
            logLine(told);
            return true;
        }
        records.tryAgain();
    }
    return false;
}

} // namespace corvelle::UnsavedAtQuit
