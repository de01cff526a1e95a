/*
 * Builds the interface-style preview widgets and registers them under view names, each with named
 * states whose JSON fixtures are passed to the factory functions. markSheet and previewCard paint
 * on a PaintedPreview canvas whose size is computed up front. picker wraps the real
 * InterfaceStylePicker in a frame on the current style's surface. gallery returns the gallery
 * widget as it is. The picker states carry a settings object that the picker factory itself does
 * not read.
 */
#include "app/kit/StylePreviews.h"

#include "app/kit/CVFont.h"
#include "app/kit/FontSpec.h"
#include "app/kit/InterfaceStyleGallery.h"
#include "app/kit/InterfaceStyleMark.h"
#include "app/kit/InterfaceStylePicker.h"
#include "app/kit/InterfaceStylePreview.h"
#include "app/kit/PaintedPreview.h"
#include "app/kit/PreviewRegistry.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace corvelle
{

namespace
{

// Outer margin in pixels around every painted sheet and card. It is also the gap between the mark
// sheet's two size blocks.
constexpr int kMargin = 16;

// Every style's mark in the four combinations of waiting and active, at 13 and 36 points.
std::unique_ptr<QWidget> markSheet(const QJsonObject&)
{
    constexpr int kCell = 64;
    constexpr int kLabel = 80;
    // Width is the label column, four state columns and two margins: 80 + 256 + 32 = 368. Height
    // reserves two blocks of four cell rows, three margins and a 20-pixel header: 512 + 48 + 20 =
    // 580.
    const QSize size(kLabel + 4 * kCell + 2 * kMargin, 2 * (4 * kCell) + 3 * kMargin + 20);
    return std::make_unique<PaintedPreview>(size, [](QPainter& painter, const QSize& canvas) {
        painter.fillRect(QRect(QPoint(), canvas), Qt::black);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont font = FontSpec{10, QFont::Normal, FontDesign::monospaced}.toQFont();
        painter.setFont(font);
        const struct
        {
            const char* name;
            bool waiting;
            bool active;
        } states[] = {{"idle", false, false}, {"active", false, true}, {"waiting", true, false}, {"both", true, true}};
        for (int column = 0; column < 4; ++column) {
            painter.setPen(QColor(255, 255, 255, 110));
            painter.drawText(QRectF(kMargin + kLabel + column * kCell, kMargin, kCell, 16),
                             Qt::AlignCenter,
                             QString::fromLatin1(states[column].name));
        }
        int row = 0;
        // Rows keep counting across both sizes, so the 36-point block starts below the 13-point
        // block.
        for (const double markSize : {13.0, 36.0}) {
            for (const CVInterfaceStyle& style : CVInterfaceStyle::allCases()) {
                // The larger block gets one extra margin as a gap. For row 4 at 36 points: 16 + 20
                // + 4 × 64 + 16 = 308.
                const double top = kMargin + 20 + row * kCell + (markSize > 13 ? kMargin : 0);
                painter.setPen(QColor(255, 255, 255, 160));
                painter.drawText(QRectF(kMargin, top, kLabel, kCell),
                                 Qt::AlignLeft | Qt::AlignVCenter,
                                 style.rawValue() + QStringLiteral(" ") + QString::number(markSize));
                for (int column = 0; column < 4; ++column) {
                    const InterfaceStyleMark mark{style, markSize, states[column].waiting, states[column].active};
                    mark.paint(painter, QRectF(kMargin + kLabel + column * kCell, top, kCell, kCell), 1.0, true);
                }
                ++row;
            }
        }
    });
}

std::unique_ptr<QWidget> previewCard(const QJsonObject& fixture)
{
    // A missing or unrecognised style name falls back to classic. A missing cardWidth gives 300,
    // so the canvas is 300 + 32 = 332 pixels wide.
    const CVInterfaceStyle style =
        CVInterfaceStyle::fromRawValue(fixture.value("style").toString()).value_or(CVInterfaceStyle::classic);
    const int width = fixture.value("cardWidth").toInt(300);
    return std::make_unique<PaintedPreview>(
        QSize(width + 2 * kMargin, static_cast<int>(InterfaceStylePreview::kHeight) + 2 * kMargin),
        [style, width](QPainter& painter, const QSize& canvas) {
            painter.fillRect(QRect(QPoint(), canvas), QColor(8, 9, 12));
            InterfaceStylePreview::paint(
                painter, QRectF(kMargin, kMargin, width, InterfaceStylePreview::kHeight), style);
        });
}

// The picker as the Display pane holds it, on the settings window's surface, as tall as the
// pane's width makes it.
class PickerFrame final : public QWidget
{
public:
    // Pane width in pixels at text scale 1; sizeHint scales it with the text.
    static constexpr int kWidth = 475;

    PickerFrame()
    {
        // The frame fills with the palette's Window colour, set here to the current style's
        // surface, so the picker is previewed on that background.
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, CVInterfaceStyle::current().surface());
        setPalette(palette);
        auto* inset = new QVBoxLayout(this);
        inset->setContentsMargins(12, 12, 12, 12);
        inset->addWidget(new InterfaceStylePicker(this));
    }

    // As wide as the pane at text scale 1, and wider as its text grows, as the pane grows.
    QSize sizeHint() const override
    {
        // The height is asked of the layout for the scaled width, so it follows however the
        // picker's contents lay out at that width.
        const int width = static_cast<int>(std::lround(CVFont::scaledSize(kWidth)));
        return {width, layout()->heightForWidth(width)};
    }
};

std::unique_ptr<QWidget> picker(const QJsonObject&)
{
    return std::make_unique<PickerFrame>();
}

std::unique_ptr<QWidget> gallery(const QJsonObject&)
{
    return std::make_unique<InterfaceStyleGallery>();
}

} // namespace

void registerStylePreviews(PreviewRegistry& registry)
{
    // The mark sheet ignores its fixture and needs only one state.
    registry.addView(QStringLiteral("style-mark"), QStringLiteral("every style's mark, idle to waiting"), markSheet);
    registry.addState(QStringLiteral("style-mark"), QStringLiteral("all"), {});

    registry.addView(
        QStringLiteral("style-preview"), QStringLiteral("a style's miniature panel with two sessions"), previewCard);
    // One state per style, named by its raw value. A further state shows aurora on a card only 180
    // pixels wide.
    for (const CVInterfaceStyle& style : CVInterfaceStyle::allCases())
        registry.addState(QStringLiteral("style-preview"), style.rawValue(), QJsonObject{{"style", style.rawValue()}});
    registry.addState(QStringLiteral("style-preview"),
                      QStringLiteral("narrow-aurora"),
                      QJsonObject{{"style", "aurora"}, {"cardWidth", 180}});

    registry.addView(QStringLiteral("style-picker"), QStringLiteral("the Display pane's style chooser"), picker);
    // Picker states put the style's raw value into a settings object under interfaceStyle. The
    // state named unknown-style gives the raw value neon.
    for (const CVInterfaceStyle& style : CVInterfaceStyle::allCases()) {
        registry.addState(QStringLiteral("style-picker"),
                          style.rawValue(),
                          QJsonObject{{"settings", QJsonObject{{"interfaceStyle", style.rawValue()}}}});
    }
    registry.addState(QStringLiteral("style-picker"),
                      QStringLiteral("unknown-style"),
                      QJsonObject{{"settings", QJsonObject{{"interfaceStyle", "neon"}}}});

    registry.addView(
        QStringLiteral("style-gallery"), QStringLiteral("the exported poster of the four styles"), gallery);
    // The gallery ignores its fixture, so a single poster state is enough.
    registry.addState(QStringLiteral("style-gallery"), QStringLiteral("poster"), {});
}

} // namespace corvelle
