// The shared settings controls: scaled card titles, rows, switches and the seconds field.
#include "app/kit/DarkPalette.h"
#include "app/prefs/Defaults.h"
#include "app/settings/CVToggle.h"
#include "app/settings/LinkRow.h"
#include "app/settings/Pane.h"
#include "app/settings/PaneControls.h"
#include "app/settings/SecondsField.h"
#include "app/settings/SectionCard.h"
#include "app/settings/SettingRow.h"
#include "app/settings/SettingsLook.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <algorithm>

using namespace corvelle;
using namespace corvelle::testing;

namespace
{

// An unset scale, 0 and -2 all give the base sizes. Sizes round to the nearest half point: at 1.6,
// 13 × 1.6 = 20.8 gives 21, and 11 × 1.6 = 17.6 gives 17.5. The 0.5 row expects what a 0.8 scale
// gives: 10 × 0.8 = 8, and 13 × 0.8 = 10.4 gives 10.5. Widths round up, so 178 × 0.8 = 142.4 is
// expected as 143.
TEST(SettingsControlsTest, EveryTextFollowsTheTextScale)
{
    TempHome home;
    struct Case
    {
        std::optional<double> scale;
        double title;
        double label;
        double caption;
        double callout;
        double paneTitle;
        int menuWidth;
    };
    for (const Case& c : {Case{std::nullopt, 10, 13, 11, 12, 17, 178},
                          Case{1.5, 15, 19.5, 16.5, 18, 25.5, 267},
                          Case{1.6, 16, 21, 17.5, 19, 27, 285},
                          Case{0.5, 8, 10.5, 9, 9.5, 13.5, 143},
                          Case{0, 10, 13, 11, 12, 17, 178},
                          Case{-2, 10, 13, 11, 12, 17, 178},
                          Case{1.23, 12.5, 16, 13.5, 15, 21, 219}}) {
        SCOPED_TRACE(c.scale.value_or(-99));
        // Defaults is shared, so each case sets or removes the key before reading any size.
        if (c.scale)
            Defaults::shared().set("contentScale", *c.scale);
        else
            Defaults::shared().remove("contentScale");
        EXPECT_EQ(SettingsLook::cardTitle().size, c.title);
        EXPECT_EQ(SettingsLook::cardTitle().design, FontDesign::monospaced);
        EXPECT_EQ(SettingsLook::rowLabel().size, c.label);
        EXPECT_EQ(SettingsLook::caption().size, c.caption);
        EXPECT_EQ(SettingsLook::callout().size, c.callout);
        EXPECT_EQ(SettingsLook::paneTitle().size, c.paneTitle);
        EXPECT_EQ(SettingsLook::rowLabel().design, FontDesign::standard);
        // Controls that hold text widen with it.
        EXPECT_EQ(SettingsLook::controlWidth(178), c.menuWidth);
    }
}

TEST(SettingsControlsTest, APopUpIsAsWideAsItsLongestEntryNeeds)
{
    TempHome home;
    for (const double scale : {1.0, 1.6}) {
        SCOPED_TRACE(scale);
        Defaults::shared().set("contentScale", scale);
        // Entries that fit keep the requested width, while the 60-pixel request is widened to hold
        // its longest entry plus 16 px for the chevrons.
        QComboBox* roomy = PaneControls::popUp({"Chime", "Arcade"}, 140);
        EXPECT_EQ(roomy->width(), 140);
        QComboBox* tight = PaneControls::popUp({"All permissions", "Medium + high risk"}, 60);
        const int text = QFontMetrics(tight->font()).horizontalAdvance("Medium + high risk");
        EXPECT_GT(tight->width(), text + 16) << "the text and the chevrons beside it";
        // An entry the stored value adds widens it too.
        PaneControls::fill(
            roomy,
            ChoiceMenu::of({{"Chime", "chime"}}, "a-theme-with-a-long-name", "a-theme-with-a-long-name (unknown)"));
        EXPECT_GT(roomy->width(), QFontMetrics(roomy->font()).horizontalAdvance(roomy->itemText(1)) + 16);
        // The pop-ups have no parent, so each round deletes them itself.
        delete roomy;
        delete tight;
    }
}

TEST(SettingsControlsTest, CardsAndRowsShowOnlyWhatTheyAreGiven)
{
    TempHome home;
    SectionCard titled(QStringLiteral("Your agents"), QStringLiteral("A note."));
    ASSERT_NE(titled.findChild<QLabel*>(QStringLiteral("sectionTitle")), nullptr);
    // The title is shown upper-cased. A card with no title has no title label at all, but its
    // footnote label always exists and is only hidden.
    EXPECT_EQ(titled.findChild<QLabel*>(QStringLiteral("sectionTitle"))->text(), "YOUR AGENTS");
    EXPECT_TRUE(titled.findChild<QLabel*>(QStringLiteral("sectionFootnote"))->isVisibleTo(&titled));
    SectionCard bare(std::nullopt, std::nullopt);
    EXPECT_EQ(bare.findChild<QLabel*>(QStringLiteral("sectionTitle")), nullptr);
    EXPECT_FALSE(bare.findChild<QLabel*>(QStringLiteral("sectionFootnote"))->isVisibleTo(&bare));

    SettingRow plain(QStringLiteral("Label"), std::nullopt, false);
    EXPECT_FALSE(plain.caption()->isVisibleTo(&plain));
    EXPECT_FALSE(plain.hasDivider());
    SettingRow full(QStringLiteral("Label"), QStringLiteral("Caption"), true, new QLabel(QStringLiteral("x")));
    EXPECT_TRUE(full.caption()->isVisibleTo(&full));
    // A row takes ownership of the control it is given, reparenting it to the row.
    EXPECT_EQ(full.control()->parentWidget(), &full);
}

// A card of `rows` rows whose first row is a link row when `link`, drawn with the divider of row
// `dividerRow` on or off (every other row has none).
QImage drawnCard(int rows, int dividerRow, bool divider, bool link)
{
    // Each call builds, shows and grabs a fresh card. Two calls that differ only in the divider
    // flag therefore differ only in the divider's pixels.
    SectionCard card(std::nullopt, std::nullopt);
    for (int i = 0; i < rows; ++i) {
        const bool on = divider && i == dividerRow;
        if (link && i == 0)
            card.addRow(new LinkRow(QStringLiteral("Source"), QStringLiteral("GitHub"), on, QString()));
        else
            card.addRow(new SettingRow(QStringLiteral("Add a host"), QStringLiteral("user@hostname"), on));
    }
    // The height comes from heightForWidth(360), so both drawings of a case have the same size.
    card.resize(360, card.heightForWidth(360));
    card.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&card));
    return card.card()->grab().toImage();
}

// Where two drawings of the same size differ.
QRect differences(const QImage& a, const QImage& b)
{
    // The union of every differing pixel, a bounding box. The caller must pass images of equal
    // size, since only a's size is walked.
    QRect found;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                found |= QRect(x, y, 1, 1);
    return found;
}

TEST(SettingsControlsTest, DividersStayInsideTheCard)
{
    TempHome home;
    struct Case
    {
        const char* name;
        int rows;
        int dividerRow;
        bool link;
        bool endsCard;
    };
    for (const Case& c : {Case{"last row", 1, 0, false, true},
                          Case{"last of two rows", 2, 1, false, true},
                          Case{"row above another", 2, 0, false, false},
                          Case{"link row above another", 2, 0, true, false}}) {
        SCOPED_TRACE(c.name);
        const QImage with = drawnCard(c.rows, c.dividerRow, true, c.link);
        const QImage without = drawnCard(c.rows, c.dividerRow, false, c.link);
        ASSERT_EQ(with.size(), without.size());
        const QRect divider = differences(with, without);
        ASSERT_FALSE(divider.isEmpty());
        // The divider is a single pixel high and starts within 12 px of the card's left edge.
        EXPECT_EQ(divider.height(), 1);
        EXPECT_LE(divider.left(), 12);
        if (c.endsCard) {
            // Off the card's bottom edge and short of its rounded corner.
            EXPECT_LT(divider.bottom(), with.height() - 1);
            // At the card's end it stops at least 10 px before the right edge.
            EXPECT_LE(divider.right(), with.width() - 1 - 10);
        } else {
            // Between two rows a divider runs to the card's trailing edge.
            EXPECT_EQ(divider.right(), with.width() - 1);
        }
    }
}

TEST(SettingsControlsTest, ToggleWritesOnlyTheUsersChanges)
{
    std::vector<bool> written;
    CVToggle toggle(true, [&](bool on) { written.push_back(on); });
    // Setting the initial state does not call the writer; only clicks do, with the state each
    // click leads to.
    EXPECT_TRUE(toggle.isOn());
    EXPECT_TRUE(written.empty());
    toggle.click();
    toggle.click();
    EXPECT_EQ(written, (std::vector<bool>{false, true}));
}

TEST(SettingsControlsTest, ADisabledToggleIsDrawnFaded)
{
    TempHome home;
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        CVToggle toggle(on, {});
        toggle.resize(toggle.sizeHint());
        // Only what the switch itself paints, over nothing.
        const auto drawn = [&toggle] {
            // Rendering with DrawChildren and no background flag keeps the image transparent
            // wherever the switch paints nothing.
            QImage image(toggle.size(), QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            toggle.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
            return image;
        };
        const QImage live = drawn();
        toggle.setEnabled(false);
        const QImage dead = drawn();
        ASSERT_EQ(live.size(), dead.size());
        // Every pixel the live switch covers is fainter, the knob included.
        const QPoint knob(on ? live.width() * 3 / 4 : live.width() / 4, live.height() / 2);
        EXPECT_EQ(qAlpha(live.pixel(knob)), 255);
        // The faded knob over the faded track: at most what two such layers add up to.
        EXPECT_LT(qAlpha(dead.pixel(knob)), 170);
        int fainter = 0;
        int covered = 0;
        for (int y = 0; y < live.height(); ++y)
            for (int x = 0; x < live.width(); ++x)
                if (qAlpha(live.pixel(x, y)) > 0) {
                    ++covered;
                    fainter += qAlpha(dead.pixel(x, y)) < qAlpha(live.pixel(x, y)) ? 1 : 0;
                }
        EXPECT_GT(covered, 0);
        // Every pixel the live switch covers must lose alpha when disabled, with no exception.
        EXPECT_EQ(fainter, covered);
    }
}

// In the settings window's dark palette a live slider's handle stands out from the window, as it
// does anywhere else, and only a disabled one goes dark.
TEST(SettingsControlsTest, ASliderInTheDarkWindowLooksLiveUntilDisabled)
{
    TempHome home;
    QWidget window;
    window.setPalette(darkPalette());
    // At zero nothing of the groove is filled: what shows is the handle and the empty groove.
    QSlider* slider = PaneControls::unitSlider(0.0, 178, &window);
    slider->resize(slider->sizeHint().expandedTo(QSize(slider->width(), 0)));
    const auto brightest = [slider] {
        QImage image(slider->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        slider->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // -1 means no fully opaque pixel was drawn. Only opaque pixels count, so antialiased edges
        // cannot pull the result down.
        int lightest = -1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) == 255)
                    lightest = std::max(lightest, qGray(image.pixel(x, y)));
        return lightest;
    };
    const int live = brightest();
    const int windowGray = qGray(window.palette().color(QPalette::Window).rgb());
    // The handle's gray must exceed the window's by more than 150 while live, and a disabled
    // handle must drop more than 80 below that.
    EXPECT_GT(live - windowGray, 150) << "a live handle is drawn light on the dark window";
    slider->setEnabled(false);
    const int dead = brightest();
    EXPECT_GE(dead, 0);
    EXPECT_LT(dead, live - 80) << "a disabled handle goes dark";
}

TEST(SettingsControlsTest, SecondsFieldCommitsOnReturnAndFocusLoss)
{
    std::vector<int> written;
    QWidget window;
    auto* field = new SecondsField(
        30, 48, QStringLiteral("s"), [&](int v) { written.push_back(v); }, &window);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    struct Step
    {
        const char* typed;
        int value;
    };
    // Letters keep the last number; a negative number is written as 0 but stays shown.
    for (const Step& step : {Step{"45", 45}, Step{"4x", 4}, Step{"abc", 4}, Step{"-7", -7}, Step{"", -7}}) {
        SCOPED_TRACE(step.typed);
        field->field()->setFocus();
        field->field()->selectAll();
        QTest::keyClick(field->field(), Qt::Key_Backspace);
        QTest::keyClicks(field->field(), step.typed);
        EXPECT_EQ(field->value(), step.value);
    }
    // Return commits the shown -7 as 0, and the field keeps the empty text it held.
    QTest::keyClick(field->field(), Qt::Key_Return);
    EXPECT_EQ(written, (std::vector<int>{0}));
    EXPECT_EQ(field->field()->text(), "");

    field->field()->setFocus();
    QTest::keyClicks(field->field(), "12");
    // Moving focus to the other line edit commits 12 once the focus event has been processed.
    other->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(written, (std::vector<int>{0, 12}));
}

TEST(SettingsControlsTest, PaneTableAndGroups)
{
    // Setup, advanced and app together, in that order, must be exactly the full list of ten panes.
    ASSERT_EQ(Panes::all().size(), 10u);
    std::vector<Pane> grouped = Panes::setup();
    grouped.insert(grouped.end(), Panes::advanced().begin(), Panes::advanced().end());
    grouped.insert(grouped.end(), Panes::app().begin(), Panes::app().end());
    EXPECT_EQ(grouped, Panes::all());
    for (Pane pane : Panes::all()) {
        SCOPED_TRACE(Panes::title(pane).toStdString());
        // Each title maps back to its pane, and matching is exact: "ssh" finds nothing.
        EXPECT_EQ(Panes::fromTitle(Panes::title(pane)), pane);
        EXPECT_FALSE(Panes::subtitle(pane).isEmpty());
        EXPECT_TRUE(Panes::tint(pane).isValid());
    }
    EXPECT_EQ(Panes::title(Pane::ssh), "SSH Remote");
    EXPECT_EQ(Panes::fromTitle("ssh"), std::nullopt);
    EXPECT_EQ(Panes::icon(Pane::about), "info.circle.fill");
}

} // namespace
