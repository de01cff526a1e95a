/*
 * Checks the process-wide alert presenter: with none installed, an alert is only written to the
 * log and present returns -1. A presenter installed with setShared receives each alert and its
 * return value is passed back, until it is cleared again.
 */
#include "app/services/AlertPresenter.h"

#include "core/base/Log.h"

#include <gtest/gtest.h>

using namespace corvelle;

namespace
{

struct Recorder final : AlertPresenter
{
    std::vector<AlertSpec> shown;
    int present(const AlertSpec& alert) override
    {
        shown.push_back(alert);
        return 1;
    }
};

TEST(AlertPresenterTest, WithoutAPresenterAlertsAreLoggedAndCountAsDismissed)
{
    const AlertSpec alert{QStringLiteral("SSH deploy failed for 1 host(s)"), QStringLiteral("box: refused"), {}};
    {
        ScopedLogCapture log;
        EXPECT_EQ(AlertPresenter::shared().present(alert), -1);
        EXPECT_TRUE(log.contains("SSH deploy failed for 1 host(s)"));
    }

    Recorder recorder;
    AlertPresenter::setShared(&recorder);
    EXPECT_EQ(AlertPresenter::shared().present(alert), 1);
    // Cleared before the assertions, so a failing ASSERT cannot return early and leave the shared
    // presenter pointing at this stack object.
    AlertPresenter::setShared(nullptr);
    ASSERT_EQ(recorder.shown.size(), 1u);
    EXPECT_EQ(recorder.shown.front(), alert);

    ScopedLogCapture log;
    EXPECT_EQ(AlertPresenter::shared().present(alert), -1);
    EXPECT_EQ(recorder.shown.size(), 1u);
}

} // namespace
