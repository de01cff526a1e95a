/*
 * Registers the kit's preview sheets with a PreviewRegistry: a symbol grid, symbols beside text,
 * colour swatches, interface-style text, font designs and shapes. Each view is a factory that
 * takes a JSON fixture and returns a PaintedPreview, which repaints through a stored lambda.
 * Sheets with a fixed layout compute their size up front from cell counts. Sheets whose height
 * depends on the fonts found go through measuredSheet, which paints once on a scratch image to
 * learn where the content ends. The states added after each view are named fixtures the registry
 * renders that view with.
 */
#include "app/kit/KitPreviews.h"

#include "app/kit/AgentLooks.h"
#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/KitCanvas.h"
#include "app/kit/KitFonts.h"
#include "app/kit/PaintedPreview.h"
#include "app/kit/PreviewRegistry.h"
#include "app/kit/Shapes.h"
#include "app/kit/SymbolIcon.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QJsonArray>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace corvelle
{
namespace
{

// The margin on every side of each sheet. measuredSheet also adds it below the content, so the
// bottom margin matches the top one.
constexpr double kMargin = 20.0;

QString rgbText(const QColor& colour)
{
    // Formats a colour as "r,g,b" and adds " @ a" with two decimals only for translucent colours;
    // for example, (255,255,255,40) gives "255,255,255 @ 0.16".
    QString text = QStringLiteral("%1,%2,%3").arg(colour.red()).arg(colour.green()).arg(colour.blue());
    if (colour.alpha() < 255)
        text += QStringLiteral(" @ %1").arg(colour.alphaF(), 0, 'f', 2);
    return text;
}

// Draws one line of text with its top at `top`; returns the top of the next line.
double
textLine(QPainter& painter, double left, double top, const QString& text, const QFont& font, const QColor& colour)
{
    painter.setFont(font);
    painter.setPen(colour);
    // Metrics are taken against the painter's device, so the ascent and height follow that
    // device's resolution, the same one the text is drawn at.
    const QFontMetricsF metrics(font, painter.device());
    painter.drawText(QPointF(left, top + metrics.ascent()), text);
    return top + metrics.height();
}

void fillBackground(QPainter& painter, const QSize& size, const QColor& colour)
{
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), colour);
}

// Paints a sheet and returns where its content ends.
using SheetPaint = std::function<double(QPainter& painter, const QSize& size)>;

// A sheet as tall as its content: painted once on a scratch canvas to measure it, since text
// heights depend on the fonts (and the text scale) actually found.
std::unique_ptr<QWidget> measuredSheet(int width, SheetPaint paint)
{
    // The scratch height only has to hold the content while it is measured. The bottom that paint
    // returns, not this canvas, sets the final size.
    constexpr int kScratchHeight = 4000;
    // Scale 1 is enough here, because only logical coordinates are being measured.
    QImage scratch = KitCanvas::image(QSize(width, kScratchHeight), 1);
    double bottom = 0;
    {
        QPainter painter(&scratch);
        painter.setRenderHint(QPainter::Antialiasing, true);
        bottom = paint(painter, QSize(width, kScratchHeight));
    }
    // The final height is the content's bottom plus one margin, rounded up; a bottom of 431.2
    // gives 452.
    const QSize size(width, static_cast<int>(std::ceil(bottom + kMargin)));
    // The paint function is copied into the preview and runs again at the measured size, where its
    // returned bottom is ignored.
    return std::make_unique<PaintedPreview>(
        size, [paint](QPainter& painter, const QSize& canvas) { paint(painter, canvas); });
}

// --- symbols ---------------------------------------------------------------------------------

constexpr int kSymbolColumns = 4;
constexpr double kSymbolCellWidth = 210.0;
constexpr double kSymbolCellHeight = 78.0;
constexpr double kSheetHeader = 52.0;

std::unique_ptr<QWidget> symbolSheet(const QJsonObject&)
{
    const int count = static_cast<int>(SymbolIcon::names().size());
    // Rows round up. With 30 names over 4 columns there are 8 rows, so the sheet is 40+4×210 = 880
    // wide and 40+52+8×78 = 716 tall.
    const int rows = (count + kSymbolColumns - 1) / kSymbolColumns;
    const QSize size(static_cast<int>(kMargin * 2 + kSymbolColumns * kSymbolCellWidth),
                     static_cast<int>(kMargin * 2 + kSheetHeader + rows * kSymbolCellHeight));
    // Only the count is captured, for the header; the names are read again from
    // SymbolIcon::names() at paint time.
    return std::make_unique<PaintedPreview>(size, [count](QPainter& painter, const QSize& canvas) {
        // The classic style is fixed here, so this sheet does not follow the stored interface
        // style.
        const auto style = CVInterfaceStyle::classic;
        fillBackground(painter, canvas, style.surface());
        textLine(painter,
                 kMargin,
                 kMargin,
                 QStringLiteral("Symbols: %1 names, drawn with %2").arg(count).arg(KitFonts::iconFamily()),
                 FontSpec{15, QFont::DemiBold}.toQFont(),
                 style.text());
        textLine(painter,
                 kMargin,
                 kMargin + 24,
                 QStringLiteral("system-symbol name, then the icon font's glyph"),
                 FontSpec{11, QFont::Normal}.toQFont(),
                 CVColor::scaledAlpha(style.text(), 0.52));
        const QFont nameFont = FontSpec{10, QFont::Medium, FontDesign::monospaced}.toQFont();
        const QFont glyphFont = FontSpec{9, QFont::Normal, FontDesign::monospaced}.toQFont();
        int index = 0;
        for (const QString& name : SymbolIcon::names()) {
            // The grid fills row by row; the sixth name (index 5) lands in column 1 of row 1.
            const int column = index % kSymbolColumns;
            const int row = index / kSymbolColumns;
            ++index;
            // Each cell is 8 smaller than its pitch both ways, which leaves an 8-pixel gap between
            // cells.
            const QRectF cell(kMargin + column * kSymbolCellWidth,
                              kMargin + kSheetHeader + row * kSymbolCellHeight,
                              kSymbolCellWidth - 8,
                              kSymbolCellHeight - 8);
            Shapes::fillRoundedRect(painter, cell, 8, CVColor::ink2());
            // The cell stacks the icon box (34 tall from top+4), the name (from top+40, 16 tall)
            // and the Material glyph name (from top+55, 14 tall). The last ends at top+69, inside
            // the 70-tall cell.
            const QRectF iconBox(cell.left(), cell.top() + 4, cell.width(), 34);
            SymbolIcon::paint(painter, iconBox, name, 22, style.text());
            painter.setFont(nameFont);
            painter.setPen(style.text());
            const QRectF nameBox(cell.left() + 4, cell.top() + 40, cell.width() - 8, 16);
            painter.drawText(nameBox, Qt::AlignHCenter | Qt::AlignVCenter, name);
            painter.setFont(glyphFont);
            painter.setPen(CVColor::scaledAlpha(style.text(), 0.4));
            const QRectF glyphBox(cell.left() + 4, cell.top() + 55, cell.width() - 8, 14);
            painter.drawText(glyphBox, Qt::AlignHCenter | Qt::AlignVCenter, SymbolIcon::materialName(name));
        }
    });
}

// Symbols beside text of the same size, to judge their size and vertical alignment.
std::unique_ptr<QWidget> symbolSizes(const QJsonObject&)
{
    const std::vector<double> sizes{8, 9.5, 11, 12.5, 16, 22};
    const QStringList symbols{QStringLiteral("checkmark.circle.fill"),
                              QStringLiteral("xmark"),
                              QStringLiteral("terminal"),
                              QStringLiteral("hourglass"),
                              QStringLiteral("gearshape.fill"),
                              QStringLiteral("arrow.up.forward"),
                              QStringLiteral("doc.text")};
    // One 40-pixel row per size sits below a 36-pixel header; six sizes give 40+36+240 = 316.
    const QSize size(680, static_cast<int>(kMargin * 2 + 36 + sizes.size() * 40));
    return std::make_unique<PaintedPreview>(size, [sizes, symbols](QPainter& painter, const QSize& canvas) {
        const auto style = CVInterfaceStyle::classic;
        fillBackground(painter, canvas, style.surface());
        textLine(painter,
                 kMargin,
                 kMargin,
                 QStringLiteral("Symbols beside text of the same size"),
                 FontSpec{15, QFont::DemiBold}.toQFont(),
                 style.text());
        double top = kMargin + 36;
        for (const double pointSize : sizes) {
            const QFont font = FontSpec{pointSize, QFont::Normal}.toQFont();
            const QFontMetricsF metrics(font, painter.device());
            const double rowHeight = 40;
            // Centres the span from descent to ascent in the 40-pixel row. With ascent 10, descent
            // 3 and a row top of 56, the baseline is 56+20+3.5 = 79.5.
            const double baseline = top + rowHeight / 2 + (metrics.ascent() - metrics.descent()) / 2;
            painter.setFont(font);
            painter.setPen(style.text());
            const QString label = QStringLiteral("Approve %1").arg(pointSize);
            painter.drawText(QPointF(kMargin, baseline), label);
            double left = kMargin + 150;
            // An icon centred on the text's x-height middle sits where the eye expects it.
            const double middle = baseline - metrics.xHeight() / 2;
            // The box side comes from SymbolIcon::boxSide at the text's own point size, which is
            // the pairing this row compares.
            const double side = SymbolIcon::boxSide(pointSize);
            for (const QString& symbol : symbols) {
                const QRectF box(left, middle - side / 2, side, side);
                // A faint accent outline marks each icon's box, so any offset or overhang of the
                // glyph inside it shows.
                painter.setPen(CVColor::scaledAlpha(style.accent(), 0.25));
                painter.setBrush(Qt::NoBrush);
                painter.drawRect(box);
                SymbolIcon::paint(painter, box, symbol, pointSize, style.accent());
                painter.setFont(font);
                painter.setPen(style.text());
                painter.drawText(QPointF(box.right() + 3, baseline), QStringLiteral("Ag"));
                // Moves past the box, the "Ag" sample and a 14-pixel gap before the next symbol.
                left += side + metrics.horizontalAdvance(QStringLiteral("Ag")) + 14;
            }
            top += rowHeight;
        }
    });
}

// --- colours ---------------------------------------------------------------------------------

struct Swatch
{
    QString name;
    QColor colour;
};

constexpr double kSwatchWidth = 118.0;
constexpr double kSwatchRowHeight = 84.0;
// Where a cell's labels stop below its top: the value text starts at 59 and is 14 tall, ending at
// 73.
constexpr double kSwatchLabelsEnd = 73.0;
constexpr int kSwatchColumns = 6;

// Returns the bottom of the section's last labels.
double drawSwatches(QPainter& painter, double top, const QString& title, const std::vector<Swatch>& swatches)
{
    const auto style = CVInterfaceStyle::classic;
    top = textLine(
        painter, kMargin, top, title, FontSpec{12, QFont::DemiBold}.toQFont(), CVColor::scaledAlpha(style.text(), 0.7));
    top += 6;
    const QFont nameFont = FontSpec{10.5, QFont::Medium}.toQFont();
    const QFont valueFont = FontSpec{9, QFont::Normal, FontDesign::monospaced}.toQFont();
    for (std::size_t i = 0; i < swatches.size(); ++i) {
        // Swatches wrap every six; i = 7 goes to column 1 of the second row, 84 below the first.
        const double left = kMargin + static_cast<double>(i % kSwatchColumns) * kSwatchWidth;
        const double cellTop = top + static_cast<double>(i / kSwatchColumns) * kSwatchRowHeight;
        const QRectF chip(left, cellTop, kSwatchWidth - 12, 40);
        Shapes::fillRoundedRect(painter, chip, 8, swatches[i].colour);
        // A faint white inside stroke keeps dark chips visible against the sheet's dark
        // background.
        Shapes::strokeRoundedRectInside(painter, chip, 8, 1, QColor(255, 255, 255, 40));
        painter.setFont(nameFont);
        painter.setPen(style.text());
        painter.drawText(
            QRectF(left, cellTop + 43, kSwatchWidth - 12, 16), Qt::AlignLeft | Qt::AlignVCenter, swatches[i].name);
        painter.setFont(valueFont);
        painter.setPen(CVColor::scaledAlpha(style.text(), 0.45));
        painter.drawText(QRectF(left, cellTop + 59, kSwatchWidth - 12, 14),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         rgbText(swatches[i].colour));
    }
    const auto rows = (swatches.size() + kSwatchColumns - 1) / kSwatchColumns;
    // The bottom is the last row's top plus the labels' end. Six swatches make one row ending at
    // top+73; nine make two, ending at top+84+73.
    return top + static_cast<double>(rows - 1) * kSwatchRowHeight + kSwatchLabelsEnd;
}

// Builds three titled sections: the fixed status colours, one swatch per look in
// AgentLooks::all(), and the accent, text and surface of every interface style.
std::vector<std::pair<QString, std::vector<Swatch>>> colourSections()
{
    std::vector<Swatch> status{{"go", CVColor::go()},
                               {"amber", CVColor::amber()},
                               {"stop", CVColor::stop()},
                               {"invader", CVColor::invader()},
                               {"ink2", CVColor::ink2()},
                               {"hair", CVColor::hair()}};
    std::vector<Swatch> agents;
    for (const auto& look : AgentLooks::all()) {
        const QString source = QString::fromLatin1(look.source);
        // The swatch shows what CVColor::agent returns for that look's source id.
        agents.push_back({source, CVColor::agent(source)});
    }
    std::vector<Swatch> styles;
    for (const auto& style : CVInterfaceStyle::allCases()) {
        styles.push_back({style.displayName() + " accent", style.accent()});
        styles.push_back({style.displayName() + " text", style.text()});
        styles.push_back({style.displayName() + " surface", style.surface()});
    }
    return {{QStringLiteral("Status colours"), status},
            {QStringLiteral("Agent colours (an id not listed gets claude's)"), agents},
            {QStringLiteral("Interface styles"), styles}};
}

std::unique_ptr<QWidget> colourSheet(const QJsonObject&)
{
    const auto sections = colourSections();
    // The width fits six swatch columns plus margins: 40+6×118 = 748.
    return measuredSheet(static_cast<int>(kMargin * 2 + kSwatchColumns * kSwatchWidth),
                         [sections](QPainter& painter, const QSize& canvas) {
                             fillBackground(painter, canvas, QColor(22, 22, 26));
                             double top = textLine(painter,
                                                   kMargin,
                                                   kMargin,
                                                   QStringLiteral("Colours"),
                                                   FontSpec{15, QFont::DemiBold}.toQFont(),
                                                   CVInterfaceStyle::classic.text());
                             // Each section's title starts 14 below the previous section's last
                             // labels.
                             for (const auto& [title, swatches] : sections)
                                 top = drawSwatches(painter, top + 14, title, swatches);
                             return top;
                         });
}

// --- text ------------------------------------------------------------------------------------

QString designName(FontDesign design)
{
    switch (design) {
    case FontDesign::standard:
        return QStringLiteral("default");
    case FontDesign::rounded:
        return QStringLiteral("rounded");
    case FontDesign::monospaced:
        return QStringLiteral("monospaced");
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

QString weightName(QFont::Weight weight)
{
    switch (weight) {
    case QFont::Light:
        return QStringLiteral("light");
    case QFont::Normal:
        return QStringLiteral("regular");
    case QFont::Medium:
        return QStringLiteral("medium");
    case QFont::DemiBold:
        return QStringLiteral("semibold");
    case QFont::Bold:
        return QStringLiteral("bold");
    default:
        // Weights without a name here are shown as their number.
        return QString::number(static_cast<int>(weight));
    }
}

// A sample of the scaled interface font under the stored style (the state's settings pick it).
std::unique_ptr<QWidget> styleText(const QJsonObject&)
{
    // Wide enough for the largest sample at the largest text scale.
    return measuredSheet(700, [](QPainter& painter, const QSize& canvas) {
        // Unlike the other sheets, this one reads the style at paint time through
        // CVInterfaceStyle::current(), so a state's settings change what is drawn.
        const auto style = CVInterfaceStyle::current();
        fillBackground(painter, canvas, style.surface());
        double top = kMargin;
        top = textLine(painter, kMargin, top, style.displayName(), CVFont::ui(18, QFont::Bold), style.text());
        top = textLine(painter,
                       kMargin,
                       top + 2,
                       style.tagline(),
                       CVFont::ui(11, QFont::Normal),
                       CVColor::scaledAlpha(style.text(), 0.52));
        top += 12;
        const std::vector<std::pair<double, QFont::Weight>> samples{{14, QFont::DemiBold},
                                                                    {13, QFont::Medium},
                                                                    {12.5, QFont::Normal},
                                                                    {11, QFont::Normal},
                                                                    {9.5, QFont::DemiBold}};
        for (const auto& [size, weight] : samples) {
            const QString text =
                QStringLiteral("Allow Bash: npm test -- --watch  (ui %1 %2)").arg(size).arg(weightName(weight));
            // Each sample line adds 4 pixels of space below it.
            top = textLine(painter, kMargin, top, text, CVFont::ui(size, weight), style.text()) + 4;
        }
        top += 6;
        const QFont accentFont = CVFont::ui(12.5, QFont::DemiBold);
        const QFontMetricsF accentMetrics(accentFont, painter.device());
        // The icon's point size is scaled like the text, so it keeps pace with the accent line
        // beside it under any content scale.
        const double iconSize = CVFont::scaledSize(10);
        const double side = SymbolIcon::boxSide(iconSize);
        // The icon is centred on the accent line's height, and the text starts 6 past its box.
        SymbolIcon::paint(painter,
                          QRectF(kMargin, top + (accentMetrics.height() - side) / 2, side, side),
                          QStringLiteral("doc.text"),
                          iconSize,
                          style.accent());
        top = textLine(
            painter, kMargin + side + 6, top, QStringLiteral("Plan ready for review"), accentFont, style.accent());
        top = textLine(painter,
                       kMargin,
                       top + 6,
                       QStringLiteral("~/src/corvelle  main  +12 −3  (mono 11 semibold)"),
                       CVFont::mono(11, QFont::DemiBold),
                       CVColor::scaledAlpha(style.text(), 0.85));
        top = textLine(painter,
                       kMargin,
                       top + 6,
                       QStringLiteral("4 requests waiting  (text at 0.35)"),
                       CVFont::ui(11, QFont::Normal),
                       CVColor::scaledAlpha(style.text(), 0.35));
        const FontSpec spec = CVFont::uiSpec(12, QFont::Normal);
        // QFontInfo reports the family the spec actually resolved to, which can differ from the
        // one requested.
        const QFontInfo info(spec.toQFont());
        // The returned value is the bottom of this last line, which sets the sheet's height.
        return textLine(painter,
                        kMargin,
                        top + 14,
                        QStringLiteral("text scale %1 · design %2 · family %3")
                            .arg(CVFont::contentScaleFactor())
                            .arg(designName(spec.design))
                            .arg(info.family()),
                        CVFont::mono(9, QFont::Normal),
                        CVColor::scaledAlpha(style.text(), 0.45));
    });
}

// The three designs at fixed sizes and every weight the interface uses.
std::unique_ptr<QWidget> designText(const QJsonObject& fixture)
{
    // A missing or unrecognised design name falls back to the standard design.
    const QString name = fixture.value(QStringLiteral("design")).toString();
    FontDesign design = FontDesign::standard;
    if (name == QLatin1String("rounded"))
        design = FontDesign::rounded;
    else if (name == QLatin1String("monospaced"))
        design = FontDesign::monospaced;
    return measuredSheet(660, [design](QPainter& painter, const QSize& canvas) {
        const auto style = CVInterfaceStyle::classic;
        fillBackground(painter, canvas, style.surface());
        // The family is resolved for a 13-point font of the chosen design and named in the header.
        const QFontInfo info(FontSpec{13, QFont::Normal, design}.toQFont());
        double top = textLine(painter,
                              kMargin,
                              kMargin,
                              QStringLiteral("Design: %1 (%2)").arg(designName(design), info.family()),
                              FontSpec{15, QFont::DemiBold}.toQFont(),
                              style.text());
        top += 10;
        // Labels in one column and samples in the next, so the weights compare line by line.
        const QFont labelFont = FontSpec{10, QFont::Normal, FontDesign::monospaced}.toQFont();
        const double sampleLeft = kMargin + 110;
        // The row lambda captures top by reference and advances it by the taller of the label line
        // and the sample line, plus 3, so each label stays level with its sample.
        auto row = [&](const QString& label, const QString& sample, const QFont& font, const QColor& colour) {
            const QFontMetricsF metrics(font, painter.device());
            const QFontMetricsF labelMetrics(labelFont, painter.device());
            painter.setFont(labelFont);
            painter.setPen(CVColor::scaledAlpha(style.text(), 0.45));
            // The label is drawn on the sample's baseline (top plus the sample's ascent), not its
            // own, so both share one line.
            painter.drawText(QPointF(kMargin, top + metrics.ascent()), label);
            textLine(painter, sampleLeft, top, sample, font, colour);
            top += std::max(metrics.height(), labelMetrics.height()) + 3;
        };
        const QString pangram = QStringLiteral("Sphinx of black quartz, judge my vow 0123456789");
        for (const QFont::Weight weight : {QFont::Light, QFont::Normal, QFont::Medium, QFont::DemiBold, QFont::Bold})
            row(weightName(weight) + QStringLiteral(" 13"),
                pangram,
                FontSpec{13, weight, design}.toQFont(),
                style.text());
        top += 8;
        // A second block shows fixed sizes in the regular weight at 85% text opacity.
        for (const double size : {9.0, 11.0, 12.5, 17.0, 22.0}) {
            row(QStringLiteral("%1").arg(size),
                QStringLiteral("Needs you · Finished · Approve all 3"),
                FontSpec{size, QFont::Normal, design}.toQFont(),
                CVColor::scaledAlpha(style.text(), 0.85));
        }
        return top;
    });
}

// --- shapes ----------------------------------------------------------------------------------

std::unique_ptr<QWidget> shapeSheet(const QJsonObject&)
{
    // A fixed 600×250 canvas; every coordinate below is absolute and fits inside it.
    return std::make_unique<PaintedPreview>(QSize(600, 250), [](QPainter& painter, const QSize& canvas) {
        const auto style = CVInterfaceStyle::classic;
        fillBackground(painter, canvas, style.surface());
        const QFont labelFont = FontSpec{10, QFont::Normal}.toQFont();
        auto label = [&](const QRectF& box, const QString& text) {
            painter.setFont(labelFont);
            painter.setPen(CVColor::scaledAlpha(style.text(), 0.6));
            painter.drawText(QRectF(box.left(), box.bottom() + 4, box.width() + 40, 16), Qt::AlignLeft, text);
        };
        // Continuous corners beside circular ones of the same radius.
        const QRectF continuous(kMargin, kMargin, 120, 80);
        Shapes::fillRoundedRect(painter, continuous, 22, style.accent());
        label(continuous, QStringLiteral("continuous, radius 22"));
        const QRectF circular(kMargin + 150, kMargin, 120, 80);
        painter.setPen(Qt::NoPen);
        painter.setBrush(style.accent());
        // Qt's own rounded rectangle is drawn as the reference for the corner comparison.
        painter.drawRoundedRect(circular, 22, 22);
        label(circular, QStringLiteral("circular, radius 22"));
        const QRectF pill(kMargin + 300, kMargin + 20, 150, 40);
        Shapes::fillCapsule(painter, pill, CVColor::go());
        label(pill, QStringLiteral("capsule"));
        // Strokes inside their edge: the red hairline marks the shape's true edge.
        double left = kMargin;
        // Three stroke widths sit 140 apart, each drawn inside a box of the same size.
        for (const double width : {1.0, 2.0, 4.0}) {
            const QRectF box(left, 140, 110, 60);
            Shapes::strokeRoundedRectInside(painter, box, 12, width, style.text());
            // A pen of width 0 is cosmetic, so the red edge marker stays one device pixel wide.
            painter.setPen(QPen(QColor(255, 60, 60), 0));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(box);
            label(box, QStringLiteral("stroke %1 inside").arg(width));
            left += 140;
        }
        // The capsule follows the last box, at left = 20+3×140 = 440.
        const QRectF capsuleBox(left, 150, 110, 40);
        Shapes::strokeCapsuleInside(painter, capsuleBox, 2, CVColor::amber());
        painter.setPen(QPen(QColor(255, 60, 60), 0));
        painter.drawRect(capsuleBox);
        label(capsuleBox, QStringLiteral("capsule stroke 2"));
    });
}

} // namespace

// Each addView is followed by its states. Views that ignore their fixture get an empty object, the
// text view gets settings objects, and the fonts view gets a design key.
void registerKitPreviews(PreviewRegistry& registry)
{
    registry.addView(QStringLiteral("symbols"), QStringLiteral("every symbol name with its glyph"), symbolSheet);
    registry.addState(QStringLiteral("symbols"), QStringLiteral("all"), {});
    registry.addView(
        QStringLiteral("symbol-sizes"), QStringLiteral("symbols beside text of the same size"), symbolSizes);
    registry.addState(QStringLiteral("symbol-sizes"), QStringLiteral("default"), {});
    registry.addView(QStringLiteral("colours"), QStringLiteral("status, agent and style colours"), colourSheet);
    registry.addState(QStringLiteral("colours"), QStringLiteral("all"), {});

    registry.addView(
        QStringLiteral("text"), QStringLiteral("the scaled interface font under the stored style"), styleText);
    // Adds one state per interface style, named by its raw value, whose settings select that
    // style.
    for (const auto& style : CVInterfaceStyle::allCases()) {
        registry.addState(QStringLiteral("text"),
                          style.rawValue(),
                          QJsonObject{{QStringLiteral("settings"),
                                       QJsonObject{{QStringLiteral("interfaceStyle"), style.rawValue()}}}});
    }
    // An extra state pairs the aurora style with a content scale of 1.5, to show the sample scaled
    // up.
    registry.addState(QStringLiteral("text"),
                      QStringLiteral("aurora-scale-1-5"),
                      QJsonObject{{QStringLiteral("settings"),
                                   QJsonObject{{QStringLiteral("interfaceStyle"), QStringLiteral("aurora")},
                                               {QStringLiteral("contentScale"), 1.5}}}});

    registry.addView(
        QStringLiteral("fonts"), QStringLiteral("one font design at every weight; fixture key \"design\""), designText);
    // These names are parsed by designText; "default" matches neither branch there, so it maps to
    // the standard design.
    for (const char* design : {"default", "rounded", "monospaced"}) {
        registry.addState(QStringLiteral("fonts"),
                          QString::fromLatin1(design),
                          QJsonObject{{QStringLiteral("design"), QString::fromLatin1(design)}});
    }

    registry.addView(
        QStringLiteral("shapes"), QStringLiteral("continuous corners, capsules and inside strokes"), shapeSheet);
    registry.addState(QStringLiteral("shapes"), QStringLiteral("all"), {});
}

} // namespace corvelle
