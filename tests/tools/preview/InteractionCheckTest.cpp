// The interaction check: what the layout check cannot see in a still picture, because it takes a
// user's hand. Every view state of the preview tool that holds a scroll area has its pages turned
// by the wheel, with the pointer resting on a grid of points over each page and on every control
// in it, as the window system delivers a wheel (to the widget under the pointer, handed on to the
// widgets around it when that one does not take it). No setting may change: not a control's
// value (a slider, a drop-down, a number field, a tab, a switch), not the settings kept in memory,
// not a file in the preview's private home. Where the page under the pointer can still move, it
// must: a control that takes the turn for itself leaves the user's page stuck. The wheel guard is
// installed as the application installs it at start.
//
// It also opens the settings window from the expanded panel's gear, with requests waiting, the
// way the application does, and fails when the panel (which stays above every window) stands over
// the settings window's title bar or any part of it.
#include "Catalog.h"
#include "CatalogForChecks.h"
#include "PreviewRenderer.h"
#include "app/kit/KeptWindow.h"
#include "app/kit/ReduceMotion.h"
#include "app/kit/WheelGuard.h"
#include "app/panel/NotchPanelController.h"
#include "app/panel/NotchWindowPresenter.h"
#include "app/panel/PanelState.h"
#include "app/panel/PanelTestSupport.h"
#include "app/prefs/Defaults.h"
#include "app/services/EventStore.h"
#include "app/services/FileThreads.h"
#include "app/settings/SettingsRoot.h"
#include "app/settings/SettingsWindow.h"
#include "core/base/Scheduler.h"
#include "core/protocol/CVPaths.h"
#include "platform/AppLayout.h"
#include "platform/FrontmostApp.h"
#include "platform/GlobalInput.h"
#include "support/AppTestSupport.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <chrono>
#include <cstdlib>
#include <cxxabi.h>
#include <map>
#include <memory>
#include <set>
#include <typeinfo>

// The one door QCoreApplication leaves to hand an event over as the window system does, marked as
// coming from the user: only then does the application pass a turn of the wheel that the widget
// under the pointer leaves on to the widgets around it, and give the keyboard to a widget that
// takes it by the wheel.
bool qt_sendSpontaneousEvent(QObject* receiver, QEvent* event)
{
    return QCoreApplication::sendSpontaneousEvent(receiver, event);
}

using namespace corvelle;

namespace
{

using corvelle::testing::plainClassName;
using corvelle::testing::previewRegistry;
using corvelle::testing::previewViewNames;

/// The widget as a finding names it: its class and what it says, with the classes above it.
QString describe(const QWidget* widget, const QWidget* root)
{
    QStringList chain;
    for (const QWidget* up = widget->parentWidget(); up && up != root; up = up->parentWidget())
        chain.prepend(plainClassName(up));
    QString says = widget->accessibleName();
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        says = label->text();
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && says.isEmpty())
        says = button->text();
    if (says.isEmpty() && !widget->objectName().isEmpty())
        says = widget->objectName();
    return QStringLiteral("%1%2 in %3")
        .arg(plainClassName(widget),
             says.isEmpty() ? QString() : QStringLiteral(" «%1»").arg(says.left(40)),
             chain.isEmpty() ? QStringLiteral("the view") : chain.join(QStringLiteral(" > ")));
}

/// What a control the user sets holds now; none for a widget that holds no setting (a scroll
/// bar only scrolls).
std::optional<QString> valueOf(const QWidget* widget)
{
    if (qobject_cast<const QScrollBar*>(widget))
        return std::nullopt;
    if (const auto* slider = qobject_cast<const QAbstractSlider*>(widget))
        return QString::number(slider->value());
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return QStringLiteral("item %1 «%2»").arg(combo->currentIndex()).arg(combo->currentText());
    if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(widget))
        return spin->text();
    if (const auto* tabs = qobject_cast<const QTabBar*>(widget))
        return QStringLiteral("tab %1").arg(tabs->currentIndex());
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && button->isCheckable())
        return button->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    return std::nullopt;
}

struct Held
{
    QPointer<QWidget> control;
    QString description;
    QString value;
};

std::vector<Held> heldValues(QWidget* root)
{
    std::vector<Held> held;
    for (QWidget* widget : root->findChildren<QWidget*>())
        if (const auto value = valueOf(widget))
            held.push_back({widget, describe(widget, root), *value});
    return held;
}

/// Every file under `folder` with its bytes, once the file threads and the settings writer have
/// put down what they were asked to.
std::map<QString, QByteArray> filesUnder(const QString& folder)
{
    FileThreads::shared().waitForIdle(std::chrono::seconds(30));
    Defaults::shared().sync();
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        files[path] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
    }
    return files;
}

/// The part of `widget` inside every widget around it, up to `root`, in `root`'s points.
QRect visibleIn(const QWidget* widget, const QWidget* root)
{
    QRect rect(widget->mapTo(root, QPoint(0, 0)), widget->size());
    for (const QWidget* up = widget->parentWidget(); up && up != root; up = up->parentWidget())
        rect &= QRect(up->mapTo(root, QPoint(0, 0)), up->size());
    return rect & root->rect();
}

/// One notch of a mouse wheel (`notches` < 0 turns the page down) with the pointer at `point` of
/// `root`, as the window system hands it over: to the widget under the pointer, marked as coming
/// from the user, so the application passes a turn that widget leaves on to the widgets around it.
QWidget* turnWheel(QWidget* root, QPoint point, int notches)
{
    QWidget* target = root->childAt(point);
    if (!target)
        target = root;
    const QPointF local = target->mapFrom(root, QPointF(point));
    const QPointF global = root->mapToGlobal(QPointF(point));
    QWheelEvent event(
        local, global, QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    qt_sendSpontaneousEvent(target, &event);
    return target;
}

/// Whether a page around `target` (up to `root`) could still move `notches` that way.
bool pageCouldMove(const QWidget* target, const QWidget* root, int notches)
{
    for (const QWidget* up = target; up; up = up->parentWidget()) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(up);
        if (area && area->isEnabled()) {
            const QScrollBar* bar = area->verticalScrollBar();
            if (notches < 0 ? bar->value() < bar->maximum() : bar->value() > bar->minimum())
                return true;
        }
        if (up == root)
            break;
    }
    return false;
}

std::vector<int> barValues(const QWidget* root)
{
    std::vector<int> values;
    for (const QScrollBar* bar : root->findChildren<QScrollBar*>())
        values.push_back(bar->value());
    return values;
}

struct Sweep
{
    int pages = 0;
    int turns = 0;
    QStringList findings;
};

/// Turns the wheel over every scroll area of `root`: each page brought into view, at its top, a
/// screen at a time down to its end, with the pointer on a grid of points over the page and on
/// the centre of each control in it, one notch down and one up at each; then over each control
/// outside the pages. `home` is where the view may keep files.
Sweep sweepWheel(QWidget* root, const QString& name, const QString& home)
{
    constexpr int kGrid = 48;
    Sweep sweep;
    // The window in front with the keyboard, as the user's is while they scroll it: the wheel then
    // gives the keyboard to a control that asks to take it that way, and nothing may.
    QApplication::setActiveWindow(root->window());
    const std::vector<Held> before = heldValues(root);
    const std::map<QString, QByteArray> filesBefore = filesUnder(home);
    QStringList changedKeys;
    QString lastTarget;
    const QMetaObject::Connection watch =
        QObject::connect(&Defaults::shared(), &Defaults::changed, [&](const QString& key) {
            changedKeys << QStringLiteral("%1 (the wheel over %2)").arg(key, lastTarget);
        });
    std::set<QString> stuck;

    std::vector<QPointer<QAbstractScrollArea>> areas;
    if (auto* whole = qobject_cast<QAbstractScrollArea*>(root))
        areas.emplace_back(whole);
    for (QAbstractScrollArea* area : root->findChildren<QAbstractScrollArea*>())
        areas.emplace_back(area);
    for (const QPointer<QAbstractScrollArea>& area : areas) {
        if (!area || !area->isVisible())
            continue;
        // Into view inside the pages around it, innermost first.
        for (QWidget* up = area->parentWidget(); up && up != root; up = up->parentWidget())
            if (auto* outer = qobject_cast<QScrollArea*>(up); outer && outer->widget())
                outer->ensureWidgetVisible(area, 0, 0);
        QScrollBar* bar = area->verticalScrollBar();
        const int step = std::max(area->viewport()->height() * 2 / 3, 1);
        std::vector<int> positions;
        for (int at = bar->minimum(); at < bar->maximum(); at += step)
            positions.push_back(at);
        positions.push_back(bar->maximum());
        ++sweep.pages;
        for (const int at : positions) {
            if (!area)
                break;
            bar->setValue(at);
            const QRect page = visibleIn(area->viewport(), root);
            if (page.isEmpty())
                continue;
            std::vector<QPoint> points;
            for (int y = page.top() + kGrid / 2; y <= page.bottom(); y += kGrid)
                for (int x = page.left() + kGrid / 2; x <= page.right(); x += kGrid)
                    points.emplace_back(x, y);
            for (QWidget* widget : area->viewport()->findChildren<QWidget*>()) {
                if (!widget->isVisible() || !(valueOf(widget) || WheelGuard::setsByWheel(widget)))
                    continue;
                const QPoint centre = widget->mapTo(root, widget->rect().center());
                if (page.contains(centre))
                    points.push_back(centre);
            }
            for (const QPoint point : points) {
                for (const int notches : {-1, 1}) {
                    if (!area)
                        break;
                    QWidget* under = root->childAt(point);
                    if (!under)
                        under = root;
                    const bool couldMove = pageCouldMove(under, root, notches);
                    lastTarget = describe(under, root);
                    const std::vector<int> bars = barValues(root);
                    turnWheel(root, point, notches);
                    ++sweep.turns;
                    if (couldMove && barValues(root) == bars)
                        stuck.insert(
                            QStringLiteral("%1: the wheel %2 over %3 moves nothing, while the page under it "
                                           "can still scroll that way")
                                .arg(name, notches < 0 ? QStringLiteral("down") : QStringLiteral("up"), lastTarget));
                }
            }
        }
        if (area)
            bar->setValue(bar->minimum());
    }
    // A control outside every page: the wheel over it changes nothing either.
    std::vector<QPointer<QWidget>> controls;
    for (QWidget* widget : root->findChildren<QWidget*>())
        controls.emplace_back(widget);
    for (const QPointer<QWidget>& widget : controls) {
        if (!widget || !widget->isVisible() || !(valueOf(widget) || WheelGuard::setsByWheel(widget)))
            continue;
        bool inPage = qobject_cast<QAbstractScrollArea*>(root) != nullptr;
        for (const QWidget* up = widget->parentWidget(); up && up != root && !inPage; up = up->parentWidget())
            inPage = qobject_cast<const QAbstractScrollArea*>(up) != nullptr;
        const QPoint centre = widget->mapTo(root, widget->rect().center());
        if (inPage || !visibleIn(widget, root).contains(centre))
            continue;
        for (const int notches : {-1, 1}) {
            QWidget* under = root->childAt(centre);
            lastTarget = describe(under ? under : root, root);
            turnWheel(root, centre, notches);
            ++sweep.turns;
        }
    }
    QApplication::sendPostedEvents();
    QObject::disconnect(watch);

    for (const QString& finding : stuck)
        sweep.findings << finding;
    changedKeys.removeDuplicates();
    for (const QString& key : changedKeys)
        sweep.findings << QStringLiteral("%1: turning the wheel changed the setting %2").arg(name, key);
    for (const Held& held : before) {
        if (!held.control)
            continue;
        const auto now = valueOf(held.control);
        if (now && *now != held.value)
            sweep.findings << QStringLiteral("%1: turning the wheel changed %2 from %3 to %4")
                                  .arg(name, held.description, held.value, *now);
    }
    const std::map<QString, QByteArray> filesAfter = filesUnder(home);
    for (const auto& [path, bytes] : filesAfter) {
        const auto was = filesBefore.find(path);
        if (was == filesBefore.end())
            sweep.findings << QStringLiteral("%1: turning the wheel wrote %2").arg(name, path);
        else if (was->second != bytes)
            sweep.findings << QStringLiteral("%1: turning the wheel rewrote %2:\n  before: %3\n  after:  %4")
                                  .arg(name, path, QString::fromUtf8(was->second), QString::fromUtf8(bytes));
    }
    return sweep;
}

class InteractionCheck : public ::testing::TestWithParam<std::string>
{
protected:
    static void SetUpTestSuite()
    {
        s_home = new corvelle::testing::ScopedTempDir("cv-interaction");
        // As the preview tool does: no view reads the user's agents, hosts or settings.
        const QByteArray home = QByteArray::fromStdString(s_home->path().string());
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", home);
        // As the application does at start, before it makes a window.
        WheelGuard::install();
    }
    static void TearDownTestSuite()
    {
        delete s_home;
        s_home = nullptr;
    }
    static corvelle::testing::ScopedTempDir* s_home;
};

corvelle::testing::ScopedTempDir* InteractionCheck::s_home = nullptr;

/// A switch that the wheel flips: a setting the wheel changes without any setting being written.
class WheelFlippedSwitch final : public QAbstractButton
{
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override {}
    QSize sizeHint() const override
    {
        return {60, 30};
    }
    void wheelEvent(QWheelEvent* event) override
    {
        toggle();
        event->accept();
    }
};

QString describe(const QRect& rect)
{
    return QStringLiteral("%1×%2 at (%3, %4)").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
}

} // namespace

// The sweep sees a control that takes the turn: it names the control that changed and the page
// that stood still, while an ordinary page of plain text scrolls clean.
TEST(InteractionCheckRules, AControlThatTakesTheWheelIsFound)
{
    WheelGuard::install();
    const corvelle::testing::ScopedTempDir home("cv-interaction-rules");
    Defaults::resetShared(std::make_unique<Defaults>(QString::fromStdString((home.path() / "Corvelle.json").string())));
    struct Case
    {
        const char* name;
        bool flipping;
        int findings;
    };
    for (const Case& c : {Case{"plain page", false, 0}, Case{"page with a switch the wheel flips", true, 2}}) {
        SCOPED_TRACE(c.name);
        QScrollArea root;
        root.setAttribute(Qt::WA_DontShowOnScreen);
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        for (int row = 0; row < 40; ++row) {
            if (c.flipping && row % 5 == 0) {
                auto* flip = new WheelFlippedSwitch;
                flip->setCheckable(true);
                flip->setMinimumSize(300, 40);
                column->addWidget(flip);
            } else {
                column->addWidget(new QLabel(QStringLiteral("Row %1").arg(row)));
            }
        }
        root.setWidget(page);
        root.resize(320, 300);
        root.show();
        QApplication::processEvents();
        ASSERT_GT(root.verticalScrollBar()->maximum(), 0);

        const Sweep sweep =
            sweepWheel(&root, QString::fromLatin1(c.name), QString::fromStdString(home.path().string()));
        EXPECT_EQ(sweep.pages, 1);
        EXPECT_GT(sweep.turns, 20);
        EXPECT_EQ(sweep.findings.size() > 0, c.findings > 0) << sweep.findings.join('\n').toStdString();
        if (c.flipping) {
            EXPECT_TRUE(sweep.findings.join('\n').contains(QStringLiteral("changed WheelFlippedSwitch")))
                << sweep.findings.join('\n').toStdString();
            EXPECT_TRUE(sweep.findings.join('\n').contains(QStringLiteral("moves nothing")))
                << sweep.findings.join('\n').toStdString();
        }
    }
    Defaults::resetShared();
}

// A slider in a page the wheel scrolls: the guard hands the turn to the page, the slider keeps its
// value. With the keyboard given to it (a click or Tab), the slider takes the wheel as it should.
TEST(InteractionCheckRules, TheGuardHandsTheWheelToThePage)
{
    WheelGuard::install();
    QScrollArea root;
    root.setAttribute(Qt::WA_DontShowOnScreen);
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(50);
    slider->setMinimumSize(280, 600);
    column->addWidget(slider);
    root.setWidget(page);
    root.resize(320, 300);
    root.show();
    QApplication::processEvents();
    ASSERT_GT(root.verticalScrollBar()->maximum(), 0);

    const QPoint over = slider->mapTo(&root, QPoint(slider->width() / 2, 100));
    ASSERT_EQ(root.childAt(over), slider);
    turnWheel(&root, over, -1);
    EXPECT_EQ(slider->value(), 50);
    EXPECT_GT(root.verticalScrollBar()->value(), 0);
}

// The settings window opened from the expanded panel's gear while requests wait, as the
// application opens it: the panel stays above every window, so it must fold out of the window's
// way, title bar and frame included, and stay folded while the requests go on waiting. Offscreen
// there is no window manager: what counts is where the panel asks its window to stand and where
// the settings window is put.
TEST(PanelOverSettings, SettingsOpenedFromTheExpandedPanelIsNotCovered)
{
    ReduceMotion::setDesktopProbe([] { return std::optional<bool>(); });
    const corvelle::testing::TempHome home;
    corvelle::testing::RecordingSound sound;
    std::filesystem::create_directories(CVPaths::data());
    ManualScheduler clock;
    ManualFrontmostApp frontmost;
    ManualGlobalInput input;
    auto storeOptions = EventStore::Options::standard();
    storeOptions.startTimers = false;
    EventStore store(clock, storeOptions);
    PanelState panelState;
    std::unique_ptr<NotchPanelController> controller;
    NotchPanelController::Options options;
    options.input = &input;
    // As the application's gear does: the settings window comes in front and the panel gives way.
    options.openSettings = [&controller] {
        SettingsWindow::show();
        if (controller)
            controller->giveWayTo(SettingsWindow::window());
    };
    controller =
        std::make_unique<NotchPanelController>(store, panelState, nullptr, clock, frontmost, std::move(options));
    auto* presenter = dynamic_cast<NotchWindowPresenter*>(&controller->notch());
    ASSERT_NE(presenter, nullptr) << "the panel is not the real panel window";
    controller->show();
    for (const std::string id : {"R1", "R2", "R3"})
        store.enqueue(corvelle::testing::waitingRequest(id, clock.now()));
    ASSERT_EQ(store.pending().size(), 3u) << "the store answered the requests itself";

    // Where the panel's window stands once its move has ended.
    const auto settled = [&] {
        clock.advance(0);
        const QWidget* panel = presenter->window();
        return panel && panel->isVisible() && panel->geometry() == presenter->targetGeometry();
    };
    ASSERT_TRUE(corvelle::testing::spinUntil([&] {
        return settled() && presenter->state() == NotchWindowPresenter::State::expanded;
    })) << "the panel never stood expanded with requests waiting; it stands at "
        << describe(presenter->targetGeometry()).toStdString();

    QAbstractButton* gear = nullptr;
    for (QAbstractButton* button : presenter->window()->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->accessibleName() == QStringLiteral("Settings"))
            gear = button;
    ASSERT_NE(gear, nullptr) << "the expanded panel shows no settings button";
    QTest::mouseClick(gear, Qt::LeftButton);
    const SettingsRoot* settings = SettingsWindow::window();
    ASSERT_TRUE(settings && settings->isVisible()) << "the gear did not open the settings window";
    ASSERT_TRUE(corvelle::testing::spinUntil(settled)) << "the panel's window never came to rest";

    // The settings window with the frame and title bar a window manager puts around it.
    const auto covered = [&]() -> QString {
        QRect frame = settings->frameGeometry();
        if (frame == settings->geometry())
            frame = frame.adjusted(-kWindowFrameRoom, -kWindowTitleRoom, kWindowFrameRoom, kWindowFrameRoom);
        const QWidget* panel = presenter->window();
        if (!settings->isVisible() || !panel || !panel->isVisible())
            return {};
        const QRect stands = panel->geometry().united(presenter->targetGeometry());
        if (!stands.intersects(frame))
            return {};
        return QStringLiteral("the panel (%1) stands over the settings window (%2 with its title bar and frame)")
            .arg(describe(stands), describe(frame));
    };
    EXPECT_EQ(covered().toStdString(), "");
    // The requests go on waiting, and the panel looks again each second: it stays out of the way.
    for (int second = 0; second < 5; ++second) {
        clock.advance(1.0);
        ASSERT_TRUE(corvelle::testing::spinUntil(settled)) << "the panel's window never came to rest";
        EXPECT_EQ(covered().toStdString(), "") << "after " << second + 1 << " s";
    }
    EXPECT_EQ(store.pending().size(), 3u) << "a request was answered";

    SettingsWindow::reset();
    controller.reset();
    ReduceMotion::setDesktopProbe({});
}

TEST_P(InteractionCheck, TheWheelScrollsAndNeverSets)
{
    const PreviewRegistry::View* view = previewRegistry().view(QString::fromStdString(GetParam()));
    ASSERT_NE(view, nullptr);
    const QString home = QString::fromStdString(s_home->path().string());
    const PreviewRenderer renderer(home);
    const double ratio = qApp->devicePixelRatio();
    QStringList findings;
    int built = 0;
    int pages = 0;
    int turns = 0;
    for (const auto& state : view->states) {
        for (const double textScale : {1.0, 1.6}) {
            const QJsonObject fixture = PreviewRenderer::withLook(state.fixture, QString(), textScale);
            const QString name = QStringLiteral("%1 --state %2 (text scale %3, scale %4)")
                                     .arg(view->name, state.name)
                                     .arg(textScale)
                                     .arg(ratio);
            QString error;
            std::unique_ptr<QWidget> widget = renderer.build(*view, fixture, &error);
            ASSERT_TRUE(widget) << name.toStdString() << ": " << error.toStdString();
            ++built;
            const Sweep sweep = sweepWheel(widget.get(), name, home);
            findings << sweep.findings;
            pages += sweep.pages;
            turns += sweep.turns;
            widget->hide();
        }
    }
    EXPECT_GT(built, 0);
    RecordProperty("pages", pages);
    RecordProperty("turns", turns);
    findings.removeDuplicates();
    EXPECT_TRUE(findings.isEmpty()) << findings.size() << " faults of the wheel:\n"
                                    << findings.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Views,
                         InteractionCheck,
                         ::testing::ValuesIn(previewViewNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });
