/*
 * Checks that `AppearanceFollower::follow` makes a widget repaint when the interface style or the
 * content scale setting changes, and not when an unrelated setting changes. CountingWidget only
 * counts its paint events, so a rise in the count shows that a repaint happened.
 */
#include "app/kit/AppearanceFollower.h"

#include "app/prefs/CVSettings.h"
#include "app/prefs/Defaults.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

class CountingWidget final : public QWidget
{
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        ++paints;
    }
};

} // namespace

TEST(AppearanceFollower, RepaintsWhenTheStyleOrTextScaleChanges)
{
    TempHome home;
    CountingWidget widget;
    widget.resize(40, 20);
    AppearanceFollower::follow(&widget);
    widget.show();
    // Waits for the first paint so that later counts start from a shown widget.
    ASSERT_TRUE(spinUntil([&] { return widget.paints > 0; }));

    struct Case
    {
        QString key;
        QVariant value;
        bool repaints;
    } cases[] = {
        {CVSettings::interfaceStyle.key, QStringLiteral("aurora"), true},
        {CVSettings::contentScale.key, 1.25, true},
        {CVSettings::soundEnabled.key, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        // Flushes paints still pending before the baseline is read.
        QApplication::processEvents();
        const int before = widget.paints;
        CVSettings::d().set(c.key, c.value);
        if (c.repaints) {
            EXPECT_TRUE(spinUntil([&] { return widget.paints > before; }));
        } else {
            // A predicate that is never true turns this into a 100 ms wait, giving any stray
            // repaint time to arrive.
            spinUntil([] { return false; }, std::chrono::milliseconds(100));
            EXPECT_EQ(widget.paints, before);
        }
    }
}
