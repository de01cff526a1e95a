#include "app/views/DecisionLook.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/WideButton.h"
#include "app/views/DecisionControls.h"
#include "app/views/PlainTextButton.h"
#include "support/DecisionSettleForTests.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvelle
{
namespace
{

using DecisionLook::Wait;
using DecisionLook::WaitLook;

constexpr double kRest = 1.0 - DecisionLook::kWaitingOpacity;
constexpr double kSwept = 1.0 - DecisionLook::kSweptOpacity;
const QColor kSurface(20, 20, 24);
const QColor kLight(240, 240, 240);

// A tinted rounded button as the card paints one: a faint body (about 20 %) with rounded
// corners and opaque letters across its middle.
QImage roundedButton(double radius = 13)
{
    QImage ink(200, 28, QImage::Format_ARGB32_Premultiplied);
    ink.fill(Qt::transparent);
    QPainter painter(&ink);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(0, 0, 200, 28), radius, radius);
    painter.fillPath(body, QColor(220, 60, 60, 51));
    painter.fillRect(QRect(60, 11, 80, 6), QColor(255, 255, 255));
    return ink;
}

double alphaAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) / 255.0;
}

// What `widget` draws now, its children included, on a transparent picture of its size; with
// its window's background under it, or only its own paint.
QImage picture(QWidget& widget, bool background = true)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image,
                  QPoint(),
                  QRegion(),
                  background ? QWidget::DrawWindowBackground | QWidget::DrawChildren : QWidget::DrawChildren);
    return image;
}

// One bit per pixel of a picture.
using Mask = std::vector<std::vector<bool>>;

Mask painted(const QImage& image)
{
    Mask mask(std::size_t(image.height()), std::vector<bool>(std::size_t(image.width()), false));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            mask[std::size_t(y)][std::size_t(x)] = qAlpha(image.pixel(x, y)) > 0;
    }
    return mask;
}

// A body's shape from its paint: each row filled between its first and last painted pixel, so
// a border's inside counts as the body (a rounded rectangle stays rounded).
Mask filledRows(Mask mask)
{
    for (auto& row : mask) {
        const auto first = std::find(row.begin(), row.end(), true);
        const auto last = std::find(row.rbegin(), row.rend(), true);
        if (first != row.end())
            std::fill(first, last.base(), true);
    }
    return mask;
}

// `mask` grown by one pixel every way.
Mask grown(const Mask& mask)
{
    Mask out = mask;
    const int height = int(mask.size());
    const int width = height ? int(mask.front().size()) : 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!mask[std::size_t(y)][std::size_t(x)])
                continue;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (y + dy >= 0 && y + dy < height && x + dx >= 0 && x + dx < width)
                        out[std::size_t(y + dy)][std::size_t(x + dx)] = true;
                }
            }
        }
    }
    return out;
}

} // namespace

// What a control looks like through its wait: veiled where the sweep has not come, lighter
// where it has, a refusal's light fading out, and every look still once nothing changes (so
// the veil's timer sleeps).
TEST(DecisionLook, TheWaitSweepsAcrossAndALightFadesAndBothStandStillWhenDone)
{
    struct Case
    {
        const char* name;
        bool waiting;
        std::optional<Wait> wait;
        std::optional<double> sinceRefused;
        bool reduceMotion;
        WaitLook look;
        std::optional<double> changesIn;
    };
    const Case cases[] = {
        {"live, nothing refused", false, std::nullopt, std::nullopt, false, {}, std::nullopt},
        {"just shown", true, Wait{0, 0.6}, std::nullopt, false, {kRest, kSwept, 0, 0}, 0.0},
        {"half way", true, Wait{0.3, 0.6}, std::nullopt, false, {kRest, kSwept, 0.5, 0}, 0.0},
        {"the wait over, the gate not yet told",
         true,
         Wait{0.9, 0.6},
         std::nullopt,
         false,
         {kRest, kSwept, 1, 0},
         std::nullopt},
        {"decisions off: waiting for no time",
         true,
         std::nullopt,
         std::nullopt,
         false,
         {kRest, kSwept, 0, 0},
         std::nullopt},
        {"reduced motion: no sweep", true, Wait{0.3, 0.6}, std::nullopt, true, {kRest, kSwept, 0, 0}, std::nullopt},
        {"refused just now", true, Wait{0.3, 0.6}, 0.0, false, {kRest, kSwept, 0.5, 1}, 0.0},
        {"refused a while ago",
         true,
         Wait{0.3, 0.6},
         DecisionLook::kRefusedSeconds * 0.5,
         false,
         {kRest, kSwept, 0.5, 0.5},
         0.0},
        {"the light gone", false, std::nullopt, DecisionLook::kRefusedSeconds, false, {}, std::nullopt},
        {"a field's Return refused (no veil of its own)", false, std::nullopt, 0.0, false, {0, 0, 0, 1}, 0.0},
        {"reduced motion: the light is a step",
         false,
         std::nullopt,
         0.1,
         true,
         {0, 0, 0, 1},
         DecisionLook::kRefusedSeconds - 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WaitLook look = DecisionLook::waitLook(c.waiting, c.wait, c.sinceRefused, c.reduceMotion);
        EXPECT_NEAR(look.restVeil, c.look.restVeil, 1e-9);
        EXPECT_NEAR(look.sweptVeil, c.look.sweptVeil, 1e-9);
        EXPECT_NEAR(look.swept, c.look.swept, 1e-9);
        EXPECT_NEAR(look.flash, c.look.flash, 1e-9);
        const auto next = DecisionLook::waitLookChangesIn(c.waiting, c.wait, c.sinceRefused, c.reduceMotion);
        ASSERT_EQ(next.has_value(), c.changesIn.has_value());
        if (next) {
            EXPECT_NEAR(*next, *c.changesIn, 1e-9);
        }
    }
}

// The veil lies only where the control paints: a rounded button's corners and the room around
// a text button's letters stay untouched, whatever the card's tint behind them.
TEST(DecisionLook, TheVeilTakesTheControlsOwnShape)
{
    const QImage ink = roundedButton();
    const QImage veil =
        DecisionLook::veilImage(ink, DecisionLook::waitLook(true, Wait{0, 0.6}, {}, false), kSurface, kLight);
    ASSERT_EQ(veil.size(), ink.size());
    for (const QPoint corner : {QPoint(0, 0), QPoint(199, 0), QPoint(0, 27), QPoint(199, 27), QPoint(2, 1)})
        EXPECT_EQ(alphaAt(veil, corner.x(), corner.y()), 0.0)
            << "a square corner at " << corner.x() << "," << corner.y();
    EXPECT_NEAR(alphaAt(veil, 100, 14), kRest, 0.01) << "the letters at 40 %";
    EXPECT_NEAR(alphaAt(veil, 20, 14), kRest * 0.8, 0.01) << "the faint body dims too";
    EXPECT_EQ(veil.pixelColor(100, 14).red(), kSurface.red()) << "the surface's own colour";

    // A text button: only its letters.
    QImage letters(120, 16, QImage::Format_ARGB32_Premultiplied);
    letters.fill(Qt::transparent);
    QPainter(&letters).fillRect(QRect(10, 4, 20, 8), Qt::white);
    const QImage textVeil =
        DecisionLook::veilImage(letters, DecisionLook::waitLook(true, Wait{0, 0.6}, {}, false), kSurface, kLight);
    EXPECT_NEAR(alphaAt(textVeil, 15, 8), kRest, 0.01);
    EXPECT_EQ(alphaAt(textVeil, 60, 8), 0.0) << "nothing beside the letters";
    EXPECT_EQ(alphaAt(textVeil, 15, 1), 0.0) << "nothing above them";

    // Nothing to show: nothing drawn.
    const QImage none = DecisionLook::veilImage(ink, WaitLook{}, kSurface, kLight);
    EXPECT_EQ(alphaAt(none, 100, 14), 0.0);
}

// Half way through its wait the control is lighter on the side the sweep has passed; a refused
// press lights even a barely tinted row.
TEST(DecisionLook, TheSweepLightensWhatItPassedAndARefusalLightsTheControl)
{
    const QImage ink = roundedButton();
    const QImage half =
        DecisionLook::veilImage(ink, DecisionLook::waitLook(true, Wait{0.3, 0.6}, {}, false), kSurface, kLight);
    EXPECT_NEAR(alphaAt(half, 70, 14), kSwept, 0.01) << "passed";
    EXPECT_NEAR(alphaAt(half, 130, 14), kRest, 0.01) << "not yet";

    QImage row(100, 30, QImage::Format_ARGB32_Premultiplied);
    row.fill(QColor(255, 255, 255, 9));
    const QImage lit = DecisionLook::veilImage(row, DecisionLook::waitLook(false, {}, 0.0, false), kSurface, kLight);
    EXPECT_NEAR(alphaAt(lit, 50, 15), DecisionLook::kRefusedTint, 0.01);
    EXPECT_GT(lit.pixelColor(50, 15).red(), 100) << "a light, not a shadow";
}

// A waiting control drawn on a tinted card, half way through its wait: the veil shows (the
// control differs from its settled look) and lies only on what the control paints: a button's
// rounded body, filled or outlined, and for a text button its letters (grown by a pixel for the
// edges' smoothing), never a box or capsule over the card round them.
TEST(DecisionLook, TheVeilLiesOnlyOnWhatTheControlPaints)
{
    struct Case
    {
        const char* name;
        std::function<QWidget*(QWidget*)> make;
        bool lettersOnly;
    };
    const Case cases[] = {
        {"filled",
         [](QWidget* card) {
             auto* button = new WideButton(QStringLiteral("Allow once"), WideButton::Kind::primary, {}, {}, card);
             button->setGeometry(20, 16, 200, 28);
             return button;
         },
         false},
        {"outlined",
         [](QWidget* card) {
             auto* button = new WideButton(QStringLiteral("Deny"), WideButton::Kind::deny, {}, {}, card);
             button->setGeometry(20, 16, 200, 28);
             return button;
         },
         false},
        {"text only",
         [](QWidget* card) {
             auto* button = new PlainTextButton(
                 QStringLiteral("Approve all 3"), CVFont::ui(11, QFont::DemiBold), CVColor::go(), {}, card);
             // Room round the letters, where a box would show.
             button->setGeometry(QRect(QPoint(20, 16), button->sizeHint() + QSize(24, 12)));
             return button;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A high-risk card's tint, far from the surface the veil is made of.
        QWidget card;
        card.resize(260, 64);
        card.setAutoFillBackground(true);
        QPalette tint = card.palette();
        tint.setColor(QPalette::Window, QColor(92, 28, 30));
        card.setPalette(tint);
        QWidget* control = c.make(&card);
        double now = 100;
        auto* gate = new DecisionControls(&card, [] { return std::string("r1"); });
        gate->setClock(testClockPass(), [&now] { return now; });
        Decides decides;
        decides.kind = Decides::Kind::resolve;
        decides.ids = {"r1"};
        gate->add(control, decides);
        card.show();
        QApplication::processEvents();
        now += DecisionSettle::kSettleSeconds / 2;
        gate->refresh();
        ASSERT_TRUE(DecisionLook::dimmed(control));
        const QImage waiting = picture(card);

        now += DecisionSettle::kSettleSeconds;
        gate->refresh();
        QApplication::processEvents();
        ASSERT_FALSE(DecisionLook::dimmed(control));
        const QImage settled = picture(card);
        const QImage own = picture(*control, false);
        const Mask ink = painted(own);
        const Mask shape = c.lettersOnly ? grown(ink) : filledRows(ink);

        int inside = 0;
        int outside = 0;
        int inked = 0;
        for (int y = 0; y < card.height(); ++y) {
            for (int x = 0; x < card.width(); ++x) {
                const QPoint at = QPoint(x, y) - control->pos();
                const bool onControl = control->rect().contains(at);
                inked += onControl && ink[std::size_t(at.y())][std::size_t(at.x())];
                if (waiting.pixel(x, y) == settled.pixel(x, y))
                    continue;
                if (onControl && shape[std::size_t(at.y())][std::size_t(at.x())])
                    ++inside;
                else
                    ++outside;
            }
        }
        ASSERT_GT(inked, 0) << "the control paints";
        EXPECT_EQ(outside, 0) << "veiled pixels off the control's shape";
        EXPECT_GT(inside, inked / 4) << "the veil shows on the control";
    }
}

// A press, key or Return the gate refuses during the wait lights the control, and is said;
// once the wait is over nothing lights and the veil is gone.
TEST(DecisionLook, ARefusalDuringTheWaitLightsTheControlNeverSilently)
{
    QWidget card;
    card.resize(300, 80);
    auto* allow = new QPushButton(QStringLiteral("Allow"), &card);
    allow->setGeometry(10, 10, 120, 28);
    double now = 100;
    auto* gate = new DecisionControls(&card, [] { return std::string("r1"); });
    gate->setClock(testClockPass(), [&now] { return now; });
    Decides decides;
    decides.kind = Decides::Kind::resolve;
    decides.ids = {"r1"};
    gate->add(allow, decides);
    card.show();
    QApplication::processEvents();
    QSignalSpy refused(gate, &DecisionControls::refusedWhileWaiting);

    ASSERT_TRUE(DecisionLook::dimmed(allow));
    EXPECT_EQ(DecisionLook::refusalsShown(allow), 0);
    QTest::mouseClick(allow, Qt::LeftButton);
    EXPECT_EQ(DecisionLook::refusalsShown(allow), 1) << "a refused click";
    EXPECT_EQ(refused.count(), 1);
    EXPECT_FALSE(gate->take(0)) << "a key inside the wait";
    EXPECT_EQ(DecisionLook::refusalsShown(allow), 2);
    EXPECT_EQ(refused.count(), 2);

    now += DecisionSettle::kSettleSeconds;
    gate->refresh();
    EXPECT_FALSE(DecisionLook::dimmed(allow));
    EXPECT_EQ(DecisionLook::refusalsShown(allow), 0) << "the veil is gone";
    EXPECT_TRUE(gate->take(0));
    EXPECT_EQ(refused.count(), 2) << "nothing refused once settled";

    // While decisions are off there is no wait to show: nothing lights.
    gate->setOpen(false);
    EXPECT_FALSE(gate->take(0));
    EXPECT_EQ(refused.count(), 2);
}

} // namespace corvelle
