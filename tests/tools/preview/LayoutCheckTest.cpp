// The layout check: builds every view state the preview tool knows, in every interface style a
// state does not pin and at text scale 1 and 1.6, and looks at the laid-out widgets for what a
// user would see as a fault: something cut by its window or its parent, text that needs more
// room than it got, siblings drawn over one another, a card off-centre in the expanded panel
// or run into its edges, a scroll area without bars that hides content and shows no cue of it,
// a bar laid over a scroll area's bottom (a footer) whose edge cuts a line of the page in half, a
// line of text inside a scroll area's viewport (a command block's too) cut through its letters by
// an edge that does not fade, "N more" words that do not add up with the rows in view (scrolled
// too), a list in the expanded panel that scrolls while its screen leaves the panel room to grow,
// and a picture that names the private home or temporary folder the preview runs in.
// It also paints each state into a recorder and looks at the text as drawn: text cut by the box
// it is drawn into, text that does not grow from text scale 1 to 1.6, a button's title and key
// hint off its centre. A list that caps its height and hides rows past its bottom edge must say
// how many in words. Every state with something to scroll is shown on the (offscreen) screen and
// scrolled to the middle and the end of each scroll area: what the repaint leaves must match a
// fresh paint, with no stale rows left behind. Each window must fit the screen it opens on: the
// default desktop, and an 800×450 screen under a desktop bar at text scale 1.6. Controls grow
// with the text: switches, sliders, status glyphs, ghosts and windows from text scale 1 to 1.6
// by at least 80% of the text's growth (a window as far as its screen leaves room). A disabled
// control (a switch, a slider, a field, a button, a settings row) is drawn with visibly less
// contrast than the same control enabled, and so is a settings row dimmed while it still takes
// input. The same tests run again with the device pixel ratio 2.
#include "Catalog.h"
#include "CatalogForChecks.h"
#include "PreviewRenderer.h"
#include "app/kit/KeptWindow.h"
#include "app/kit/LayoutIntent.h"
#include "app/kit/ListScrollArea.h"
#include "app/kit/MoreText.h"
#include "app/kit/ScrollCue.h"
#include "app/kit/TextLines.h"
#include "app/panel/NotchWindowPresenter.h"
#include "app/settings/CVToggle.h"
#include "app/settings/SettingRow.h"
#include "app/views/CappedScrollArea.h"
#include "app/views/ExpandedContent.h"
#include "app/views/ExpandedLayout.h"
#include "platform/AppLayout.h"
#include "support/ScopedEnv.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextItem>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cxxabi.h>
#include <map>
#include <memory>
#include <optional>
#include <typeinfo>

using namespace corvelle;

namespace
{

using corvelle::testing::plainClassName;
using corvelle::testing::previewRegistry;
using corvelle::testing::previewViewNames;

/// The widget as a finding names it: its object name and class, with the chain of classes above
/// it up to the view, and a label's text.
QString describe(const QWidget* widget, const QWidget* root)
{
    QStringList chain;
    for (const QWidget* up = widget->parentWidget(); up && up != root; up = up->parentWidget())
        chain.prepend(plainClassName(up));
    const QString name = widget->objectName().isEmpty() ? QStringLiteral("(unnamed)")
                                                        : QLatin1Char('"') + widget->objectName() + QLatin1Char('"');
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = QStringLiteral(" «%1»").arg(label->text().left(40));
    return QStringLiteral("%1 %2%3 in %4")
        .arg(name,
             plainClassName(widget),
             text,
             chain.isEmpty() ? QStringLiteral("the view") : chain.join(QStringLiteral(" > ")));
}

bool scrolledContent(const QWidget* widget)
{
    const QWidget* parent = widget->parentWidget();
    const auto* area = parent ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
    return area && area->viewport() == parent;
}

bool shown(const QWidget* widget)
{
    return widget->isVisible() && widget->width() > 0 && widget->height() > 0;
}

/// Visible children that lay out or draw (scroll bars and their corner are the scroll area's own).
QList<QWidget*> children(const QWidget* parent)
{
    QList<QWidget*> result;
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!shown(child) || child->isWindow() || qobject_cast<QScrollBar*>(child))
            continue;
        result << child;
    }
    return result;
}

/// One run of text as a widget drew it, in that widget's coordinates.
struct DrawnText
{
    const QWidget* widget = nullptr;
    QString text;
    double points = 0;
    QRectF ink;
    /// The line the run sits on, from its font's ascent above the baseline to its descent below.
    QRectF line;
    /// The clip the text was drawn under, or empty when there was none (drawText into a box
    /// clips to the box only when the text does not fit it).
    QRectF clip;
};

/// A paint engine that draws nothing and writes down every run of text: where its ink is, in
/// which font, and which widget drew it under which clip.
class TextRecorder final : public QPaintEngine
{
public:
    TextRecorder()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }

    bool begin(QPaintDevice*) override
    {
        return true;
    }
    bool end() override
    {
        return true;
    }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF& target, const QPixmap&, const QRectF&) override
    {
        picture(target);
    }
    void drawImage(const QRectF& target, const QImage&, const QRectF&, Qt::ImageConversionFlags) override
    {
        picture(target);
    }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override {}
    void drawPath(const QPainterPath& path) override
    {
        mark(path.boundingRect());
    }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode) override
    {
        mark(QPolygonF(QList<QPointF>(points, points + count)).boundingRect());
    }
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF* rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            mark(rects[i]);
    }
    void drawRects(const QRect* rects, int count) override
    {
        for (int i = 0; i < count; ++i)
            mark(QRectF(rects[i]));
    }
    void drawLines(const QLineF*, int) override {}
    void drawLines(const QLine*, int) override {}
    void drawEllipse(const QRectF& rect) override
    {
        mark(rect);
    }
    void drawEllipse(const QRect& rect) override
    {
        mark(QRectF(rect));
    }
    void drawPoints(const QPointF*, int) override {}
    void drawPoints(const QPoint*, int) override {}
    Type type() const override
    {
        return QPaintEngine::User;
    }

    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        QPainter* drawing = painter();
        const auto* widget = dynamic_cast<const QWidget*>(drawing ? drawing->device() : nullptr);
        if (!widget || item.text().trimmed().isEmpty())
            return;
        const QFont font = item.font();
        const QRectF tight = QFontMetricsF(font, widget).tightBoundingRect(item.text());
        const QTransform toWidget = drawing->combinedTransform();
        DrawnText drawn;
        drawn.widget = widget;
        drawn.text = item.text();
        drawn.points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / widget->logicalDpiY();
        drawn.ink = toWidget.mapRect(tight.translated(at));
        const QFontMetricsF metrics(font, widget);
        drawn.line = toWidget.mapRect(QRectF(at.x() + tight.left(),
                                             at.y() - metrics.ascent(),
                                             std::max(tight.width(), 1.0),
                                             metrics.ascent() + metrics.descent()));
        if (drawing->hasClipping())
            drawn.clip = toWidget.mapRect(drawing->clipBoundingRect());
        texts.push_back(drawn);
    }

    std::vector<DrawnText> texts;
    /// Pictures and marks (an icon, a pixel glyph) as runs without text: part of a button's content.
    std::vector<DrawnText> pictures;

private:
    // A shape narrower than half its widget is a mark of its content (a pixel glyph, a dot);
    // wider ones are its background and border.
    void mark(const QRectF& shape)
    {
        QPainter* drawing = painter();
        const auto* widget = dynamic_cast<const QWidget*>(drawing ? drawing->device() : nullptr);
        const QRectF at = drawing ? drawing->combinedTransform().mapRect(shape) : QRectF();
        if (widget && at.width() < widget->width() / 2.0)
            pictures.push_back({widget, QString(), 0, at, QRectF(), QRectF()});
    }

    void picture(const QRectF& target)
    {
        QPainter* drawing = painter();
        const auto* widget = dynamic_cast<const QWidget*>(drawing ? drawing->device() : nullptr);
        if (widget)
            pictures.push_back(
                {widget, QString(), 0, drawing->combinedTransform().mapRect(target), QRectF(), QRectF()});
    }
};

/// A device as large as the view, at the view's resolution, that paints into a TextRecorder.
class RecordingDevice final : public QPaintDevice
{
public:
    explicit RecordingDevice(const QWidget* view)
        : m_view(view)
    {
    }

    QPaintEngine* paintEngine() const override
    {
        return &m_engine;
    }
    TextRecorder& recorded()
    {
        return m_engine;
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_view->width();
        case PdmHeight:
            return m_view->height();
        case PdmWidthMM:
            return m_view->widthMM();
        case PdmHeightMM:
            return m_view->heightMM();
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        case PdmDpiX:
            return m_view->logicalDpiX();
        case PdmDpiY:
            return m_view->logicalDpiY();
        case PdmPhysicalDpiX:
            return m_view->physicalDpiX();
        case PdmPhysicalDpiY:
            return m_view->physicalDpiY();
        // Points throughout: a ratio past 1 would scale what the painter hands the recorder.
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    const QWidget* m_view;
    mutable TextRecorder m_engine;
};

struct Drawn
{
    std::vector<DrawnText> texts;
    std::vector<DrawnText> pictures;
};

Drawn drawnTexts(QWidget* view)
{
    // A widget under a graphics effect (a scroll area's fade) draws into a pixmap of the
    // effect's own, out of the recorder's sight: the effects are off while it records.
    std::vector<QGraphicsEffect*> effects;
    for (QWidget* widget : view->findChildren<QWidget*>())
        if (QGraphicsEffect* effect = widget->graphicsEffect(); effect && effect->isEnabled())
            effects.push_back(effect);
    for (QGraphicsEffect* effect : effects)
        effect->setEnabled(false);
    RecordingDevice device(view);
    view->render(&device, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    for (QGraphicsEffect* effect : effects)
        effect->setEnabled(true);
    return {std::move(device.recorded().texts), std::move(device.recorded().pictures)};
}

class Checker
{
public:
    /// `panelRoom`, when given, is the height the expanded panel (its bar included) may take on
    /// the screen it hangs from.
    Checker(QWidget* root, QString state, std::optional<int> panelRoom = std::nullopt)
        : m_root(root)
        , m_state(std::move(state))
        , m_panelRoom(panelRoom)
    {
    }

    QStringList run()
    {
        walk(m_root);
        for (ExpandedContent* panel : m_root->findChildren<ExpandedContent*>())
            if (shown(panel))
                checkPanel(panel);
        for (const QAbstractScrollArea* area : m_root->findChildren<QAbstractScrollArea*>())
            if (area->isVisible())
                checkScrolls(area);
        Drawn drawn = drawnTexts(m_root);
        m_texts = std::move(drawn.texts);
        m_pictures = std::move(drawn.pictures);
        for (const DrawnText& text : m_texts)
            checkDrawn(text);
        for (const QAbstractScrollArea* area : m_root->findChildren<QAbstractScrollArea*>())
            if (area->isVisible())
                checkBarOverScroll(area);
        checkScrolledText();
        if (m_panelRoom)
            for (const ExpandedContent* panel : m_root->findChildren<ExpandedContent*>())
                if (shown(panel))
                    checkRoomUsed(panel);
        checkNoPrivatePaths();
        for (const QAbstractScrollArea* area : m_root->findChildren<QAbstractScrollArea*>())
            if (area->isVisible() && cappedList(area))
                checkSaysWhatItHides(area);
        for (const QAbstractScrollArea* area : m_root->findChildren<QAbstractScrollArea*>())
            if (area->isVisible() && area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff)
                checkSaysWhatItHidesAcross(area);
        for (const QWidget* frame : m_root->findChildren<QWidget*>())
            if (shown(frame) && LayoutIntent::border(frame) > 0)
                checkInsideBorder(frame);
        for (const QAbstractButton* button : m_root->findChildren<QAbstractButton*>())
            if (shown(button) && children(button).isEmpty())
                checkCentred(button);
        for (QWidget* widget : m_root->findChildren<QWidget*>())
            if (widget->isVisibleTo(m_root) && widget->width() > 0 && widget->height() > 0 && control(widget)
                && widget->testAttribute(Qt::WA_ForceDisabled)
                && (!widget->parentWidget() || widget->parentWidget()->isEnabled()))
                checkLooksDisabled(widget);
        for (SettingRow* row : m_root->findChildren<SettingRow*>())
            if (row->isVisibleTo(m_root) && row->isEnabled() && row->looksDimmed())
                checkLooksDimmed(row);
        return m_findings;
    }

    /// The largest size each run of text is drawn at, by the widget that draws it and the text.
    std::map<QString, double> textSizes() const
    {
        std::map<QString, double> sizes;
        for (const DrawnText& text : m_texts) {
            if (LayoutIntent::has(text.widget, LayoutIntent::kFixedSize))
                continue;
            double& size = sizes[describe(text.widget, m_root) + QStringLiteral(" «%1»").arg(text.text.left(40))];
            size = std::max(size, text.points);
        }
        return sizes;
    }

    /// The size of each control that must grow with the text as text does, by the widget and its
    /// place among widgets described alike: switches, sliders, status glyphs, the ghosts (the
    /// compact one as the cells it draws), the stop button beside a session and the window itself.
    std::map<QString, QSizeF> controlSizes() const
    {
        std::map<QString, QSizeF> sizes;
        std::map<QString, int> seen;
        for (const QWidget* widget : m_root->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(m_root) || LayoutIntent::has(widget, LayoutIntent::kFixedSize))
                continue;
            const QString kind = plainClassName(widget);
            QSizeF size;
            if (qobject_cast<const CVToggle*>(widget) || qobject_cast<const QSlider*>(widget)
                || kind == QStringLiteral("StatusGlyphView") || kind == QStringLiteral("SpriteView")
                || kind == QStringLiteral("GhostView") || kind == QStringLiteral("InterruptButton")) {
                size = QSizeF(widget->size());
            } else if (kind == QStringLiteral("CompactLeading")) {
                QRectF figure;
                for (const DrawnText& picture : m_pictures)
                    if (picture.widget == widget)
                        figure |= picture.ink;
                size = figure.size();
            }
            if (size.isEmpty())
                continue;
            const QString key = describe(widget, m_root);
            sizes[key + QStringLiteral(" #%1").arg(++seen[key])] = size;
        }
        return sizes;
    }

    /// The scroll cue rules for `area` alone, as it stands now (scrolled by the caller): the cue
    /// shows, the lines in view are whole, and the words add up with the rows in view.
    QStringList scrollCues(const QAbstractScrollArea* area)
    {
        m_findings.clear();
        checkScrolls(area);
        m_texts = drawnTexts(m_root).texts;
        checkCutLines(area);
        checkCountsAddUp(area);
        return m_findings;
    }

    static bool isWindowView(const QWidget* widget)
    {
        const QString name = plainClassName(widget);
        return name == QStringLiteral("SettingsRoot") || name == QStringLiteral("WelcomeView")
               || qobject_cast<const QDialog*>(widget);
    }

private:
    void report(const QWidget* widget, const QString& what)
    {
        m_findings << QStringLiteral("%1: %2: %3").arg(m_state, describe(widget, m_root), what);
    }

    void walk(QWidget* parent)
    {
        const QList<QWidget*> kids = children(parent);
        for (QWidget* child : kids) {
            checkInside(child, parent);
            checkRoom(child);
            walk(child);
        }
        for (int i = 0; i < kids.size(); ++i)
            for (int j = i + 1; j < kids.size(); ++j)
                checkApart(kids[i], kids[j]);
    }

    // A widget past its parent's edge is cut there (the root is the window).
    void checkInside(const QWidget* child, const QWidget* parent)
    {
        if (scrolledContent(child) || LayoutIntent::has(child, LayoutIntent::kOverhangs))
            return;
        const QRect box = child->geometry();
        const QRect room = parent->rect();
        const int left = room.left() - box.left();
        const int right = box.right() - room.right();
        const int top = room.top() - box.top();
        const int bottom = box.bottom() - room.bottom();
        QStringList sides;
        if (left > 0)
            sides << QStringLiteral("%1 pt past the left").arg(left);
        if (right > 0)
            sides << QStringLiteral("%1 pt past the right").arg(right);
        if (top > 0)
            sides << QStringLiteral("%1 pt past the top").arg(top);
        if (bottom > 0)
            sides << QStringLiteral("%1 pt past the bottom").arg(bottom);
        if (!sides.isEmpty())
            report(child,
                   sides.join(QStringLiteral(", "))
                       + QStringLiteral(" of %1 (%2×%3 at %4,%5 in %6×%7)")
                             .arg(parent == m_root ? QStringLiteral("its window") : plainClassName(parent))
                             .arg(box.width())
                             .arg(box.height())
                             .arg(box.x())
                             .arg(box.y())
                             .arg(room.width())
                             .arg(room.height()));
    }

    // Text, or any content, that needs more room than the widget got is cut.
    void checkRoom(const QWidget* widget)
    {
        if (LayoutIntent::has(widget, LayoutIntent::kCuts))
            return;
        const QSize size = widget->size();
        if (const auto* label = qobject_cast<const QLabel*>(widget); label && !label->text().isEmpty()) {
            if (label->wordWrap()) {
                const int need = label->heightForWidth(size.width());
                if (need > size.height())
                    report(widget,
                           QStringLiteral("its wrapped text needs %1 pt of height and has %2")
                               .arg(need)
                               .arg(size.height()));
            } else {
                const QSize need = label->minimumSizeHint();
                if (need.width() > size.width() || need.height() > size.height())
                    report(widget,
                           QStringLiteral("its text needs %1×%2 pt and has %3×%4 (%5 pt cut)")
                               .arg(need.width())
                               .arg(need.height())
                               .arg(size.width())
                               .arg(size.height())
                               .arg(std::max(need.width() - size.width(), need.height() - size.height())));
            }
            return;
        }
        // A scroll area shows what does not fit by scrolling: it may be smaller than its content.
        if (qobject_cast<const QAbstractScrollArea*>(widget))
            return;
        QSize least = widget->minimumSizeHint();
        // Something inside that reaches past its parent on purpose widens the minimum by as much.
        for (const QWidget* inner : widget->findChildren<QWidget*>())
            if (LayoutIntent::has(inner, LayoutIntent::kOverhangs) && inner->isVisibleTo(widget))
                least.setWidth(0);
        // Wrapping content needs at its own width the height it asks for at that width, not the
        // height it would need at its narrowest; a list in it that scrolls gives up its height
        // as far as its layout lets it.
        if (widget->hasHeightForWidth() && least.isValid()) {
            int need = widget->layout() ? widget->layout()->totalMinimumHeightForWidth(size.width())
                                        : widget->heightForWidth(size.width());
            // A scroll area inside that is as tall as its text up to a cap (a command block)
            // counts at its height for its width there, and shows the rest by scrolling: it gives
            // that height up down to its own least.
            if (widget->layout())
                for (const QAbstractScrollArea* area : widget->findChildren<QAbstractScrollArea*>())
                    if (area->isVisibleTo(widget) && area->hasHeightForWidth())
                        need -= std::max(0,
                                         area->heightForWidth(area->width())
                                             - std::max(area->minimumSizeHint().height(), area->minimumHeight()));
            least.setHeight(need > 0 ? need : least.height());
        }
        if (least.isValid() && (least.width() > size.width() || least.height() > size.height())) {
            report(widget,
                   QStringLiteral("squeezed below the %1×%2 pt it needs to %3×%4")
                       .arg(least.width())
                       .arg(least.height())
                       .arg(size.width())
                       .arg(size.height()));
            return;
        }
        if (widget->hasHeightForWidth() && !widget->layout()) {
            const int need = widget->heightForWidth(size.width());
            if (need > size.height())
                report(widget,
                       QStringLiteral("needs %1 pt of height at its width and has %2").arg(need).arg(size.height()));
        }
    }

    void checkApart(const QWidget* a, const QWidget* b)
    {
        if (LayoutIntent::has(a, LayoutIntent::kOverlaps) || LayoutIntent::has(b, LayoutIntent::kOverlaps))
            return;
        const QRect both = a->geometry().intersected(b->geometry());
        if (both.width() >= 1 && both.height() >= 1)
            report(a,
                   QStringLiteral("overlaps its sibling %1 by %2×%3 pt")
                       .arg(describe(b, m_root))
                       .arg(both.width())
                       .arg(both.height()));
    }

    // The card or page in the expanded panel: centred, and what it draws kept off the edges.
    void checkPanel(ExpandedContent* panel)
    {
        QWidget* card = panel->content();
        if (!card || !shown(card))
            return;
        const QRect box(card->mapTo(panel, QPoint(0, 0)), card->size());
        const double off = (box.left() + box.width() / 2.0) - panel->width() / 2.0;
        if (std::abs(off) > 1.0)
            report(card,
                   QStringLiteral("is %1 pt off the panel's centre (%2 pt from the left edge, %3 pt from the right)")
                       .arg(off)
                       .arg(box.left())
                       .arg(panel->width() - box.right() - 1));
        const int inset = ExpandedLayout::kContentInset;
        for (QWidget* leaf : card->findChildren<QWidget*>()) {
            if (!leaf->isVisibleTo(panel) || leaf->width() <= 0 || !children(leaf).isEmpty()
                || LayoutIntent::has(leaf, LayoutIntent::kFullWidth))
                continue;
            // A plain widget that fills nothing is only space between others: it draws nothing.
            if (leaf->metaObject() == &QWidget::staticMetaObject && !leaf->autoFillBackground()
                && leaf->styleSheet().isEmpty())
                continue;
            QRect at(leaf->mapTo(panel, QPoint(0, 0)), leaf->size());
            // A label draws its text where its alignment puts it, not across its whole width.
            if (const auto* label = qobject_cast<const QLabel*>(leaf); label && !label->wordWrap()) {
                const QRect inside = label->contentsRect();
                const QSize text = label->fontMetrics().size(0, label->text());
                const QRect drawn = QStyle::alignedRect(
                    label->layoutDirection(), label->alignment(), text.boundedTo(inside.size()), inside);
                at = QRect(label->mapTo(panel, drawn.topLeft()), drawn.size());
            }
            // Measured where it shows: what a scroll area hides, or a parent clips, does not count.
            QRect seen = at;
            for (const QWidget* up = leaf->parentWidget(); up && up != panel; up = up->parentWidget())
                seen &= QRect(up->mapTo(panel, QPoint(0, 0)), up->size());
            seen &= QRect(QPoint(0, 0), panel->size());
            if (seen.isEmpty())
                continue;
            QStringList sides;
            if (seen.left() < inset)
                sides << QStringLiteral("%1 pt from the left edge").arg(seen.left());
            if (panel->width() - 1 - seen.right() < inset)
                sides << QStringLiteral("%1 pt from the right edge").arg(panel->width() - 1 - seen.right());
            if (panel->height() - 1 - seen.bottom() < ExpandedLayout::kContentBottomInset)
                sides << QStringLiteral("%1 pt from the bottom edge").arg(panel->height() - 1 - seen.bottom());
            if (!sides.isEmpty())
                report(leaf,
                       sides.join(QStringLiteral(", "))
                           + QStringLiteral(" of the panel, inside its %1 pt inset").arg(inset));
        }
    }

    // Content a scroll area hides with its bars off: the user must see that it continues. A fade
    // is that sign only where it dims content: drawn over the blank padding below a list's last
    // row, it looks like the list's end.
    void checkScrolls(const QAbstractScrollArea* area)
    {
        if (area->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
            const QScrollBar* bar = area->verticalScrollBar();
            const int below = bar->maximum() - bar->value();
            const int above = bar->value() - bar->minimum();
            if (below > 0)
                checkCue(area,
                         Qt::BottomEdge,
                         ScrollCue::showsBelow(area),
                         QStringLiteral("hides %1 pt of its content below its %2 pt")
                             .arg(below)
                             .arg(area->viewport()->height()));
            if (above > 0)
                checkCue(area,
                         Qt::TopEdge,
                         ScrollCue::showsAbove(area),
                         QStringLiteral("hides %1 pt of its content above").arg(above));
        }
        if (area->horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOff) {
            const QScrollBar* bar = area->horizontalScrollBar();
            if (bar->value() < bar->maximum())
                checkCue(area,
                         Qt::RightEdge,
                         ScrollCue::showsRight(area),
                         QStringLiteral("hides %1 pt of its content past its right edge")
                             .arg(bar->maximum() - bar->value()));
            if (bar->value() > bar->minimum())
                checkCue(
                    area,
                    Qt::LeftEdge,
                    ScrollCue::showsLeft(area),
                    QStringLiteral("hides %1 pt of its content past its left edge").arg(bar->value() - bar->minimum()));
        }
    }

    void checkCue(const QAbstractScrollArea* area, Qt::Edge edge, bool fades, const QString& hides)
    {
        if (!fades) {
            report(area, hides + QStringLiteral(", with no scroll bar and nothing showing that it continues"));
            return;
        }
        // Words say it whatever lies under them.
        if ((edge == Qt::BottomEdge && !ScrollCue::wordsBelow(area).isEmpty())
            || (edge == Qt::TopEdge && !ScrollCue::wordsAbove(area).isEmpty())
            || (edge == Qt::RightEdge && !ScrollCue::wordsRight(area).isEmpty())
            || (edge == Qt::LeftEdge && !ScrollCue::wordsLeft(area).isEmpty()))
            return;
        const QRect band = fadeBand(area, edge);
        if (!inkIn(area, band))
            report(area,
                   hides
                       + QStringLiteral(", with no scroll bar, and its fade covers only blank space (the %1 pt at its "
                                        "%2 edge): nothing shows that it continues")
                             .arg(edge == Qt::TopEdge || edge == Qt::BottomEdge ? band.height() : band.width())
                             .arg(edge == Qt::TopEdge      ? QStringLiteral("top")
                                  : edge == Qt::BottomEdge ? QStringLiteral("bottom")
                                  : edge == Qt::LeftEdge   ? QStringLiteral("left")
                                                           : QStringLiteral("right")));
    }

    // The band of the viewport, in its own coordinates, that the cue fades at `edge`: as deep as
    // the cue's fade, and no deeper than a third of the viewport.
    static QRect fadeBand(const QAbstractScrollArea* area, Qt::Edge edge)
    {
        const QRect view = area->viewport()->rect();
        const bool across = edge == Qt::LeftEdge || edge == Qt::RightEdge;
        const int depth = std::min(ScrollCue::kFade, std::max((across ? view.width() : view.height()) / 3, 1));
        switch (edge) {
        case Qt::TopEdge:
            return QRect(view.left(), view.top(), view.width(), depth);
        case Qt::BottomEdge:
            return QRect(view.left(), view.bottom() + 1 - depth, view.width(), depth);
        case Qt::LeftEdge:
            return QRect(view.left(), view.top(), depth, view.height());
        case Qt::RightEdge:
            return QRect(view.right() + 1 - depth, view.top(), depth, view.height());
        }
        return {};
    }

    // Whether what the area scrolls draws anything in `band` of its viewport but its plain
    // background: the viewport is painted with what it scrolls and without the fade over it,
    // and the band's pixels are compared with the colour most of the viewport has. A hairline
    // across the fade is no content: what counts reaches 3 pt into the fade, as a line of text
    // or a row's edge does.
    static bool inkIn(const QAbstractScrollArea* area, const QRect& band)
    {
        QWidget* viewport = area->viewport();
        const double ratio = area->devicePixelRatioF();
        QImage image((QSizeF(viewport->size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        viewport->render(
            &image, QPoint(), QRegion(viewport->rect()), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        std::map<QRgb, int> counts;
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                ++counts[line[x]];
        }
        if (counts.empty())
            return false;
        const QRgb plain = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                               return a.second < b.second;
                           })->first;
        const QRect pixels = QRect(QPoint(int(band.left() * ratio), int(band.top() * ratio)),
                                   QSize(int(band.width() * ratio), int(band.height() * ratio)))
                                 .intersected(image.rect());
        const bool down = band.width() >= band.height();
        int first = INT_MAX;
        int last = INT_MIN;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = pixels.left(); x <= pixels.right(); ++x) {
                const QRgb p = line[x];
                const int most = std::max({std::abs(qRed(p) - qRed(plain)),
                                           std::abs(qGreen(p) - qGreen(plain)),
                                           std::abs(qBlue(p) - qBlue(plain)),
                                           std::abs(qAlpha(p) - qAlpha(plain))});
                if (most <= 24)
                    continue;
                const int along = down ? y : x;
                first = std::min(first, along);
                last = std::max(last, along);
            }
        }
        return first <= last && (last - first + 1) >= 3 * ratio;
    }

    static bool cappedList(const QAbstractScrollArea* area)
    {
        return dynamic_cast<const ListScrollArea*>(area) || dynamic_cast<const CappedScrollArea*>(area);
    }

    // A list that caps its height and hides rows past its bottom edge (a row cut by the edge
    // included) says how many in words, at that edge: a fade alone does not tell a user that
    // six more sessions wait below five.
    void checkSaysWhatItHides(const QAbstractScrollArea* area)
    {
        const auto* scroll = qobject_cast<const QScrollArea*>(area);
        const QWidget* content = scroll ? scroll->widget() : nullptr;
        const QScrollBar* bar = area->verticalScrollBar();
        if (!content || bar->value() >= bar->maximum())
            return;
        const QWidget* viewport = area->viewport();
        // Rows: what the list holds one above the other, not the hairlines between them.
        int hidden = 0;
        for (const QWidget* row : children(content)) {
            if (row->height() < 8)
                continue;
            if (row->mapTo(viewport, QPoint(0, row->height())).y() > viewport->height())
                ++hidden;
        }
        if (hidden == 0)
            return;
        const QRect edge(area->mapTo(m_root, QPoint(0, 0)), area->size() + QSize(0, 40));
        static const QRegularExpression more(QStringLiteral("\\b[1-9][0-9]* more\\b"));
        for (const DrawnText& text : m_texts) {
            const QRectF ink = text.ink.translated(text.widget->mapTo(m_root, QPoint(0, 0)));
            if (more.match(text.text).hasMatch() && ink.intersects(QRectF(edge)))
                return;
        }
        report(area,
               QStringLiteral("caps its list at %1 pt and hides %2 of its rows past its bottom edge with no words "
                              "saying how many more there are")
                   .arg(viewport->height())
                   .arg(hidden));
    }

    // A row that scrolls sideways and hides items past its right or left edge (an item cut by
    // the edge included) says how many in words, at that edge: a fade alone does not tell a user
    // that three more files wait past the four shown.
    void checkSaysWhatItHidesAcross(const QAbstractScrollArea* area)
    {
        const auto* scroll = qobject_cast<const QScrollArea*>(area);
        const QWidget* content = scroll ? scroll->widget() : nullptr;
        const QScrollBar* bar = area->horizontalScrollBar();
        if (!content || bar->maximum() <= bar->minimum())
            return;
        const QWidget* viewport = area->viewport();
        int right = 0;
        int left = 0;
        for (const QWidget* item : children(content)) {
            if (item->width() < 8)
                continue;
            const int start = item->mapTo(viewport, QPoint(0, 0)).x();
            if (start + item->width() > viewport->width())
                ++right;
            if (start < 0)
                ++left;
        }
        const QRectF box(QRectF(area->mapTo(m_root, QPoint(0, 0)), QSizeF(area->size())));
        static const QRegularExpression more(QStringLiteral("\\b[1-9][0-9]* more\\b"));
        auto says = [&](bool atRight) {
            const QRectF side =
                atRight ? box.adjusted(box.width() / 2, 0, 0, 0) : box.adjusted(0, 0, -box.width() / 2, 0);
            for (const DrawnText& text : m_texts) {
                const QRectF ink = text.ink.translated(text.widget->mapTo(m_root, QPoint(0, 0)));
                if (more.match(text.text).hasMatch() && ink.intersects(side))
                    return true;
            }
            return false;
        };
        if (right > 0 && !says(true))
            report(area,
                   QStringLiteral("hides %1 of its items past its right edge with no words there saying how many "
                                  "more there are")
                       .arg(right));
        if (left > 0 && !says(false))
            report(area,
                   QStringLiteral("hides %1 of its items past its left edge with no words there saying how many "
                                  "more there are")
                       .arg(left));
    }

    // A widget that draws a border inside its edges holds what it holds inside that border: a
    // child over it (a tile scrolled to the edge of its field) hides the border there. What a
    // child shows is measured, so a row its scroll area clips counts only as far as it shows.
    void checkInsideBorder(const QWidget* frame)
    {
        const int depth = LayoutIntent::border(frame);
        const QRect inside = frame->rect().adjusted(depth, depth, -depth, -depth);
        for (const QWidget* child : frame->findChildren<QWidget*>()) {
            if (!child->isVisibleTo(frame) || child->width() <= 0 || child->height() <= 0
                || qobject_cast<const QScrollBar*>(child))
                continue;
            QRect seen(child->mapTo(frame, QPoint(0, 0)), child->size());
            for (const QWidget* up = child->parentWidget(); up && up != frame; up = up->parentWidget())
                seen &= QRect(up->mapTo(frame, QPoint(0, 0)), up->size());
            if (seen.isEmpty() || inside.contains(seen))
                continue;
            report(child,
                   QStringLiteral("is drawn over the %1 pt border of %2 (it shows at %3,%4 %5×%6 in %7×%8)")
                       .arg(depth)
                       .arg(describe(frame, m_root))
                       .arg(seen.x())
                       .arg(seen.y())
                       .arg(seen.width())
                       .arg(seen.height())
                       .arg(frame->width())
                       .arg(frame->height()));
            return;
        }
    }

    // A bar laid over the bottom of a scroll area (a footer) cuts the lines scrolled under its
    // top edge, and nothing there shows that the page goes on: the area's own fade and words are
    // drawn at its bottom edge, under the bar, and its scroll bar runs on beneath the bar too. A
    // line cut in half there reads as the page's end.
    void checkBarOverScroll(const QAbstractScrollArea* area)
    {
        const auto* scroll = qobject_cast<const QScrollArea*>(area);
        const QWidget* content = scroll ? scroll->widget() : nullptr;
        const QWidget* parent = area->parentWidget();
        if (!content || !parent)
            return;
        const QRect view(area->viewport()->mapTo(m_root, QPoint(0, 0)), area->viewport()->size());
        const QObjectList& siblings = parent->children();
        // Siblings later in the list are drawn over the area.
        for (qsizetype i = siblings.indexOf(const_cast<QAbstractScrollArea*>(area)) + 1; i < siblings.size(); ++i) {
            const auto* bar = qobject_cast<const QWidget*>(siblings.at(i));
            if (!bar || !shown(bar) || bar->isWindow())
                continue;
            const QRect over = QRect(bar->mapTo(m_root, QPoint(0, 0)), bar->size()).intersected(view);
            // A bar across the bottom, not a badge or a pill somewhere over the page.
            if (over.isEmpty() || over.bottom() < view.bottom() || over.width() * 2 < view.width())
                continue;
            for (const DrawnText& text : m_texts) {
                if (text.widget != content && !content->isAncestorOf(text.widget))
                    continue;
                const QRectF ink = text.ink.translated(text.widget->mapTo(m_root, QPoint(0, 0)));
                if (ink.right() <= over.left() || ink.left() >= over.right() + 1)
                    continue;
                const double cut = over.top();
                if (ink.top() + 1 < cut && ink.bottom() - 1 > cut)
                    report(text.widget,
                           QStringLiteral("«%1» is cut %2 pt into its %3 pt by %4 laid over the bottom of %5, with no "
                                          "fade or words there showing that the page goes on")
                               .arg(text.text.left(40))
                               .arg(cut - ink.top(), 0, 'f', 1)
                               .arg(ink.height(), 0, 'f', 1)
                               .arg(describe(bar, m_root), plainClassName(area)));
            }
        }
    }

    // Text a widget paints must lie inside the widget and inside the box it is drawn into (a
    // box clips the text only when the text does not fit it).
    void checkDrawn(const DrawnText& text)
    {
        // A scroll area's viewport cuts the lines it scrolls on purpose; whether it shows that
        // it continues is the scroll areas' own check.
        const QWidget* parent = text.widget->parentWidget();
        const auto* area = parent ? qobject_cast<const QAbstractScrollArea*>(parent) : nullptr;
        if (LayoutIntent::has(text.widget, LayoutIntent::kCuts) || (area && area->viewport() == text.widget))
            return;
        QRectF box = QRectF(text.widget->rect());
        if (!text.clip.isEmpty())
            box &= text.clip;
        constexpr double kSlack = 1.0;
        const double left = box.left() - text.ink.left();
        const double right = text.ink.right() - box.right();
        const double top = box.top() - text.ink.top();
        const double bottom = text.ink.bottom() - box.bottom();
        QStringList sides;
        if (left > kSlack)
            sides << QStringLiteral("%1 pt past the left").arg(left, 0, 'f', 1);
        if (right > kSlack)
            sides << QStringLiteral("%1 pt past the right").arg(right, 0, 'f', 1);
        if (top > kSlack)
            sides << QStringLiteral("%1 pt past the top").arg(top, 0, 'f', 1);
        if (bottom > kSlack)
            sides << QStringLiteral("%1 pt past the bottom").arg(bottom, 0, 'f', 1);
        if (!sides.isEmpty())
            report(text.widget,
                   QStringLiteral("draws «%1» at %2 pt %3 of the %4×%5 pt box it is drawn in, so it is cut")
                       .arg(text.text.left(40))
                       .arg(text.points)
                       .arg(sides.join(QStringLiteral(", ")))
                       .arg(box.width(), 0, 'f', 1)
                       .arg(box.height(), 0, 'f', 1));
    }

    /// What a user takes for something to use: a switch, a slider, a field, a button that draws
    /// itself (not a bare click area over a row's texts), a settings row.
    static bool control(const QWidget* widget)
    {
        if (qobject_cast<const QSlider*>(widget) || qobject_cast<const QLineEdit*>(widget)
            || plainClassName(widget) == QStringLiteral("SettingRow"))
            return true;
        return qobject_cast<const QAbstractButton*>(widget) && children(widget).isEmpty();
    }

    /// How far the pixels of `box` in the view spread in brightness: a control drawn faded or
    /// greyed spreads less than the same control drawn live.
    double contrastOf(const QRect& box) const
    {
        QImage image(box.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        m_root->render(&image, QPoint(), QRegion(box), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        double sum = 0;
        double squares = 0;
        const double count = double(image.width()) * image.height();
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const double light = 0.2126 * qRed(line[x]) + 0.7152 * qGreen(line[x]) + 0.0722 * qBlue(line[x]);
                sum += light;
                squares += light * light;
            }
        }
        const double mean = sum / count;
        return std::sqrt(std::max(0.0, squares / count - mean * mean));
    }

    // A control that takes no input is drawn with visibly less contrast than the same control
    // live, so it never passes for one the user can use.
    void checkLooksDisabled(QWidget* widget)
    {
        const QRect box(widget->mapTo(m_root, QPoint(0, 0)), widget->size());
        // Outside the picture (laid out past the view's edge) it has no look to judge.
        if (!m_root->rect().contains(box))
            return;
        const double disabled = contrastOf(box);
        // Live, the control is drawn without the effect that fades it while it is disabled.
        QGraphicsEffect* fade = widget->graphicsEffect();
        const bool fading = fade && fade->isEnabled();
        if (fading)
            fade->setEnabled(false);
        widget->setEnabled(true);
        const double live = contrastOf(box);
        widget->setEnabled(false);
        if (fading)
            fade->setEnabled(true);
        // Nothing drawn either way (a spacer) has no look to lose.
        if (live < 2.0)
            return;
        if (disabled > 0.8 * live)
            report(widget,
                   QStringLiteral("is disabled but drawn with %1% of the contrast it has enabled (%2 against %3): it "
                                  "looks as live as an enabled one")
                       .arg(qRound(100 * disabled / live))
                       .arg(disabled, 0, 'f', 1)
                       .arg(live, 0, 'f', 1));
    }

    // A row dimmed while it still takes input (its setting has no effect now) reads as faded as a
    // disabled one does.
    void checkLooksDimmed(SettingRow* row)
    {
        const QRect box(row->mapTo(m_root, QPoint(0, 0)), row->size());
        if (!m_root->rect().contains(box))
            return;
        const double dimmed = contrastOf(box);
        row->setDimmed(false);
        const double live = contrastOf(box);
        row->setDimmed(true);
        if (live >= 2.0 && dimmed > 0.8 * live)
            report(row,
                   QStringLiteral("is dimmed but drawn with %1% of the contrast it has live (%2 against %3)")
                       .arg(qRound(100 * dimmed / live))
                       .arg(dimmed, 0, 'f', 1)
                       .arg(live, 0, 'f', 1));
    }

    // A button's title and key hint together sit on the button's centre.
    void checkCentred(const QAbstractButton* button)
    {
        QRectF content;
        QStringList words;
        for (const DrawnText& text : m_texts) {
            if (text.widget != button)
                continue;
            content |= text.ink;
            words << QStringLiteral("«%1»").arg(text.text);
        }
        if (content.isEmpty())
            return;
        for (const DrawnText& picture : m_pictures)
            if (picture.widget == button)
                content |= picture.ink;
        // Content that fills the button leaves no room to sit off its centre to the eye.
        if (button->width() - content.width() < 12)
            return;
        const double off = content.center().x() - QRectF(button->rect()).center().x();
        if (std::abs(off) > 1.5)
            report(button,
                   QStringLiteral("its content %1 is %2 pt %3 of its centre (%4 pt from its left edge, %5 pt from its "
                                  "right)")
                       .arg(words.join(QLatin1Char(' ')))
                       .arg(std::abs(off), 0, 'f', 1)
                       .arg(off > 0 ? QStringLiteral("right") : QStringLiteral("left"))
                       .arg(content.left(), 0, 'f', 1)
                       .arg(button->width() - content.right(), 0, 'f', 1));
    }

    // Every scroll area's viewport, as the view stands: whole lines in view, words that add up.
    void checkScrolledText()
    {
        for (const QAbstractScrollArea* area : m_root->findChildren<QAbstractScrollArea*>()) {
            if (!area->isVisible())
                continue;
            checkCutLines(area);
            checkCountsAddUp(area);
        }
    }

    // A line of text that a scroll area's top or bottom edge cuts through its letters reads as a
    // line sliced in two. What the viewport shows lies whole between the edges the cue leaves in
    // view (under a band of words, the band's edge), and, for a text view that draws only the
    // lines it shows whole, inside what it draws. An edge that fades is the exception: the fade
    // lies over the start of the line that goes on, and says that it does.
    void checkCutLines(const QAbstractScrollArea* area)
    {
        const QWidget* viewport = area->viewport();
        const bool cue = ScrollCue::overlay(area) != nullptr;
        const int top = cue ? ScrollCue::shownTop(area) : 0;
        const int bottom = cue ? ScrollCue::shownBottom(area) : viewport->height();
        const bool fadesAbove = top == 0 && ScrollCue::showsAbove(area);
        const bool fadesBelow = bottom == viewport->height() && ScrollCue::showsBelow(area);
        constexpr double kSlack = 1.0;
        // The part of the viewport its window shows: a scroll area inside another one's rows is
        // cut by that one's edges, which are that one's to judge.
        QRectF exposed(viewport->rect());
        for (const QWidget* up = viewport->parentWidget(); up; up = up->parentWidget()) {
            exposed &= QRectF(QPointF(-viewport->mapTo(up, QPoint(0, 0))), QSizeF(up->size()));
            if (up == m_root)
                break;
        }
        const double exposedTop = exposed.top();
        const double exposedBottom = exposed.top() + exposed.height();
        for (const DrawnText& text : m_texts) {
            if (text.widget != viewport && !viewport->isAncestorOf(text.widget))
                continue;
            QRectF seen = text.line.translated(text.widget->mapTo(viewport, QPoint(0, 0)));
            // What a widget between them clips (a row, a scroll area inside) is not this edge's cut.
            for (const QWidget* up = text.widget == viewport ? nullptr : text.widget->parentWidget();
                 up && up != viewport;
                 up = up->parentWidget())
                seen &= QRectF(QRectF(up->mapTo(viewport, QPoint(0, 0)), QSizeF(up->size())));
            if (seen.isEmpty())
                continue;
            double from = top;
            double to = bottom;
            if (text.widget == viewport && !text.clip.isEmpty()) {
                from = std::max(from, text.clip.top());
                to = std::min(to, text.clip.bottom() + 1);
            }
            if (seen.bottom() <= from + kSlack || seen.top() >= to - kSlack)
                continue;
            const bool outerTop = exposedTop > 0.5 && from <= exposedTop + 0.5;
            const bool outerBottom = exposedBottom < viewport->height() - 0.5 && to >= exposedBottom - 0.5;
            QStringList edges;
            if (seen.top() < from - kSlack && !(fadesAbove && from < 0.5) && !outerTop)
                edges << QStringLiteral("%1 edge at %2 pt")
                             .arg(from < 0.5 ? QStringLiteral("top") : QStringLiteral("upper"))
                             .arg(from, 0, 'f', 1);
            if (seen.bottom() > to + kSlack && !(fadesBelow && to > viewport->height() - 0.5) && !outerBottom)
                edges << QStringLiteral("%1 edge at %2 pt")
                             .arg(to > viewport->height() - 0.5 ? QStringLiteral("bottom") : QStringLiteral("lower"))
                             .arg(to, 0, 'f', 1);
            if (!edges.isEmpty())
                report(text.widget,
                       QStringLiteral("«%1» (%2 to %3 pt) is cut through its letters by the %4 of what %5 shows of its "
                                      "%6 pt viewport, with no fade there")
                           .arg(text.text.left(40))
                           .arg(seen.top(), 0, 'f', 1)
                           .arg(seen.bottom(), 0, 'f', 1)
                           .arg(edges.join(QStringLiteral(" and the ")), plainClassName(area))
                           .arg(viewport->height()));
        }
    }

    /// How many items words such as "4 more sessions above" or "1 more option and 2 more questions
    /// below" count, the questions apart from the items (their options); none when a part of the
    /// words counts nothing ("More above" says there is more, not how much: 0).
    struct Said
    {
        int items = 0;
        int questions = 0;
    };
    static std::optional<Said> said(const QString& words)
    {
        Said count;
        if (words.isEmpty())
            return count;
        static const QRegularExpression part(
            QStringLiteral("^([1-9][0-9]*) more (.+?)(?: (?:above|below|left|right))?$"));
        static const QRegularExpression plain(QStringLiteral("^More (?:above|below)$"));
        for (const QString& piece : words.split(QStringLiteral(" and "))) {
            if (plain.match(piece).hasMatch())
                continue;
            const QRegularExpressionMatch match = part.match(piece);
            if (!match.hasMatch())
                return std::nullopt;
            (match.captured(2).startsWith(QStringLiteral("question")) ? count.questions : count.items) +=
                match.captured(1).toInt();
        }
        return count;
    }

    // Words that count what a list holds past its edges add up with what it shows: the items said
    // above, the items in view (wholly or in part: something of them can be read) and the items
    // said below are all the items it holds, none counted twice and none left out. A question said
    // to lie past an edge stands for its options: the items after its title.
    void checkCountsAddUp(const QAbstractScrollArea* area)
    {
        const auto* scroll = qobject_cast<const QScrollArea*>(area);
        const QWidget* content = scroll ? scroll->widget() : nullptr;
        if (!content || !ScrollCue::overlay(area))
            return;
        const QString wordsAbove = ScrollCue::wordsAbove(area);
        const QString wordsBelow = ScrollCue::wordsBelow(area);
        if (wordsAbove.isEmpty() && wordsBelow.isEmpty())
            return;
        const std::optional<Said> above = said(wordsAbove);
        const std::optional<Said> below = said(wordsBelow);
        if (!above || !below)
            return;
        const QWidget* viewport = area->viewport();
        const int top = ScrollCue::shownTop(area);
        const int bottom = ScrollCue::shownBottom(area);
        // Whether `widget` is part of the list: shown in it, or in a part of it hidden far from the
        // view that keeps its room (a page of a long list), which the words count too.
        const auto inList = [content](const QWidget* widget) {
            for (; widget && widget != content; widget = widget->parentWidget())
                if (widget->isHidden() && !widget->sizePolicy().retainSizeWhenHidden())
                    return false;
            return widget == content;
        };
        // The items, and the titles between them that begin a question (in the list's column, or
        // in one of its pages): each item's question is the number of titles above it.
        std::vector<int> heads;
        for (const QWidget* child : content->findChildren<QWidget*>()) {
            const QWidget* parent = child->parentWidget();
            const bool inColumn =
                parent == content
                || (parent->parentWidget() == content && !ScrollCue::isItem(parent)
                    && !qobject_cast<const QLabel*>(parent) && !dynamic_cast<const LinesLabel*>(parent));
            if (inColumn && inList(child) && !ScrollCue::isItem(child) && child->height() >= 8
                && (qobject_cast<const QLabel*>(child) || dynamic_cast<const LinesLabel*>(child)))
                heads.push_back(child->mapTo(content, QPoint(0, 0)).y());
        }
        std::map<int, int> perQuestion;
        int items = 0;
        int inView = 0;
        for (const QWidget* item : content->findChildren<QWidget*>()) {
            if (!ScrollCue::isItem(item) || !inList(item))
                continue;
            ++items;
            const int at = item->mapTo(viewport, QPoint(0, 0)).y();
            if (item->isVisible() && at < bottom && at + item->height() > top)
                ++inView;
            const int y = item->mapTo(content, QPoint(0, 0)).y();
            ++perQuestion[int(std::count_if(heads.begin(), heads.end(), [y](int head) { return head <= y; }))];
        }
        if (items == 0)
            return;
        // The first questions lie above, the last ones below.
        const auto questionItems = [&](int count, bool first) {
            int sum = 0;
            if (first)
                for (auto it = perQuestion.begin(); it != perQuestion.end() && count > 0; ++it, --count)
                    sum += it->second;
            else
                for (auto it = perQuestion.rbegin(); it != perQuestion.rend() && count > 0; ++it, --count)
                    sum += it->second;
            return sum;
        };
        const int saidAbove = above->items + questionItems(above->questions, true);
        const int saidBelow = below->items + questionItems(below->questions, false);
        if (saidAbove + inView + saidBelow != items)
            report(area,
                   QStringLiteral("its words do not add up with what it shows: «%1» (%2) + %3 in view + «%4» (%5) "
                                  "make %6, and it holds %7")
                       .arg(wordsAbove)
                       .arg(saidAbove)
                       .arg(inView)
                       .arg(wordsBelow)
                       .arg(saidBelow)
                       .arg(saidAbove + inView + saidBelow)
                       .arg(items));
    }

    // The expanded panel grows to the room its screen has before a list in it scrolls: a list
    // (sessions, a command's lines, options) that hides part of itself while the panel could
    // still grow keeps it from the user for nothing. The pages the header opens (a session's
    // timeline, past sessions, the palette's results) keep their lists to a most height of their
    // own under their headers and are not held to it. A few points spare are no room: less than
    // a line of text.
    void checkRoomUsed(const ExpandedContent* panel)
    {
        constexpr int kSlack = 8;
        const int spare = *m_panelRoom - panel->height();
        if (spare <= kSlack)
            return;
        const auto onAPage = [panel](const QWidget* widget) {
            for (const QWidget* up = widget->parentWidget(); up && up != panel; up = up->parentWidget()) {
                const QString kind = plainClassName(up);
                if (kind == QStringLiteral("SessionTimelineView") || kind == QStringLiteral("HistoryList")
                    || kind == QStringLiteral("PaletteView"))
                    return true;
            }
            return false;
        };
        for (const QAbstractScrollArea* area : panel->findChildren<QAbstractScrollArea*>()) {
            const QScrollBar* bar = area->verticalScrollBar();
            if (!shown(area) || bar->maximum() <= bar->minimum() || onAPage(area))
                continue;
            report(area,
                   QStringLiteral("hides %1 pt of what it holds while the panel is %2 pt tall and its screen leaves it "
                                  "%3 pt: %4 pt it could grow by first")
                       .arg(bar->maximum() - bar->minimum())
                       .arg(panel->height())
                       .arg(*m_panelRoom)
                       .arg(spare));
        }
    }

    // A picture shows what a user would see: never the private folders the preview runs in (its
    // home, a temporary folder), whose names change from run to run.
    void checkNoPrivatePaths()
    {
        for (const QWidget* widget : m_root->findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(m_root))
                continue;
            QString text;
            if (const auto* label = qobject_cast<const QLabel*>(widget))
                text = label->text();
            else if (const auto* lines = dynamic_cast<const LinesLabel*>(widget))
                text = lines->text();
            else if (const auto* field = qobject_cast<const QLineEdit*>(widget))
                text = field->text();
            if (const QString path = privatePath(text); !path.isEmpty())
                report(widget, QStringLiteral("shows the private folder %1 the preview runs in").arg(path));
        }
        for (const DrawnText& text : m_texts)
            if (const QString path = privatePath(text.text); !path.isEmpty())
                report(text.widget,
                       QStringLiteral("draws «%1», the private folder %2 the preview runs in")
                           .arg(text.text.left(60), path));
    }

    /// The private home or temporary folder `text` names, if any: the home as set for the
    /// preview, or an entry of the temporary folder that exists (a name cut short by an ellipsis
    /// counts by its start).
    QString privatePath(const QString& text)
    {
        if (text.isEmpty())
            return {};
        const QString home = qEnvironmentVariable("HOME");
        if (home.size() > 1 && text.contains(home))
            return home;
        const QString temp = QDir::tempPath();
        static const QString escaped = QRegularExpression::escape(temp);
        static const QRegularExpression named(escaped + QStringLiteral("/([^/\\s\u2026]{3,})"));
        auto it = named.globalMatch(text);
        while (it.hasNext()) {
            const QString name = it.next().captured(1);
            if (m_tempEntries.isEmpty())
                m_tempEntries = QDir(temp).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
            for (const QString& entry : m_tempEntries)
                if (entry.startsWith(name))
                    return temp + QLatin1Char('/') + name;
        }
        return {};
    }

    QWidget* m_root;
    QString m_state;
    std::optional<int> m_panelRoom;
    QStringList m_tempEntries;
    QStringList m_findings;
    std::vector<DrawnText> m_texts;
    std::vector<DrawnText> m_pictures;
};

/// The top-level windows among the views: they open on a screen and must fit it.
bool isWindow(const QWidget* root)
{
    if (Checker::isWindowView(root))
        return true;
    // A preview may hold the window's view in a frame of its own.
    for (const QWidget* child : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (Checker::isWindowView(child))
            return true;
    return false;
}

/// The screen a window may take: the screen less a bar across its top, less a window manager's
/// title bar.
struct Screen
{
    int width;
    int height;
    int topBar;
};
constexpr Screen kDesktop{1512, 982, 28};
constexpr Screen kSmallScreen{800, 450, 28};
constexpr int kTitleBar = 24;

/// The screen a state's window opens on: its own, or the default desktop.
Screen screenOf(const QJsonObject& fixture)
{
    const QJsonObject screen = fixture.value(QStringLiteral("screen")).toObject();
    if (screen.isEmpty())
        return kDesktop;
    return {screen.value(QStringLiteral("width")).toInt(),
            screen.value(QStringLiteral("height")).toInt(),
            screen.value(QStringLiteral("topBar")).toInt()};
}

QJsonObject onScreen(QJsonObject fixture, const Screen& screen)
{
    fixture.insert(QStringLiteral("screen"),
                   QJsonObject{{QStringLiteral("width"), screen.width},
                               {QStringLiteral("height"), screen.height},
                               {QStringLiteral("topBar"), screen.topBar}});
    return fixture;
}

/// The height the expanded panel, its bar included, may take on the screen a state hangs it from
/// (the panel's preview takes a laptop's 1512×982 screen where the state names none).
int panelRoom(const QJsonObject& fixture)
{
    const QJsonObject screen = fixture.value(QStringLiteral("screen")).toObject();
    const QRect frame(
        0, 0, screen.value(QStringLiteral("width")).toInt(1512), screen.value(QStringLiteral("height")).toInt(982));
    return NotchWindowPresenter::kBarHeight
           + ExpandedLayout::mostHeight(frame.adjusted(0, screen.value(QStringLiteral("topBar")).toInt(), 0, 0));
}

QStringList checkFits(const QWidget* root, const Screen& screen, const QString& name)
{
    const int width = screen.width;
    const int height = screen.height - screen.topBar - kTitleBar;
    if (root->width() <= width && root->height() <= height)
        return {};
    return {QStringLiteral("%1: the window is %2×%3 pt and the %4×%5 screen leaves it %6×%7, so it runs past the "
                           "screen's edges")
                .arg(name)
                .arg(root->width())
                .arg(root->height())
                .arg(screen.width)
                .arg(screen.height)
                .arg(width)
                .arg(height)};
}

/// The window among the view and its direct children (a preview may frame it), if any.
const QWidget* windowOf(const QWidget* root)
{
    if (Checker::isWindowView(root))
        return root;
    for (const QWidget* child : root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (Checker::isWindowView(child))
            return child;
    return nullptr;
}

/// Controls grow with the text: from text scale 1 to 1.6 text grows by 60%, and a control that
/// grows by less than 80% of that in either direction stays small beside its label. A window
/// grows as much, as far as the screen it opens on leaves it room.
QStringList checkControlsGrow(const std::map<QString, QSizeF>& small,
                              const std::map<QString, QSizeF>& large,
                              const Screen& screen,
                              const QString& name)
{
    constexpr double kTextGrowth = 0.6;
    constexpr double kLeast = 1.0 + 0.8 * kTextGrowth;
    QStringList findings;
    for (const auto& [control, before] : small) {
        const auto after = large.find(control);
        if (after == large.end())
            continue;
        double wantWidth = before.width() * kLeast;
        double wantHeight = before.height() * kLeast;
        if (control == QStringLiteral("the window")) {
            // As far as the application's own fitting leaves it room on that screen.
            const QSize room = fittedWindowSize(QSize(int(std::ceil(wantWidth)), int(std::ceil(wantHeight))),
                                                QRect(0, screen.topBar, screen.width, screen.height - screen.topBar));
            wantWidth = std::min(wantWidth, double(room.width()));
            wantHeight = std::min(wantHeight, double(room.height()));
        }
        // Half a point of rounding is no fault.
        if (after->second.width() + 0.5 < wantWidth || after->second.height() + 0.5 < wantHeight)
            findings << QStringLiteral("%1: %2 is %3×%4 pt at text scale 1 and %5×%6 at 1.6: it grows less than the "
                                       "text beside it (at least %7×%8)")
                            .arg(name, control)
                            .arg(before.width())
                            .arg(before.height())
                            .arg(after->second.width())
                            .arg(after->second.height())
                            .arg(std::floor(wantWidth))
                            .arg(std::floor(wantHeight));
    }
    return findings;
}

/// What the window's backing store holds now: what the user sees after the last repaint.
QImage shownPixels(QWidget* root)
{
    QScreen* screen = root->screen();
    return screen ? screen->grabWindow(root->winId()).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

/// How many pixels of `box` (in points) differ clearly between the two pictures.
int differingPixels(const QImage& a, const QImage& b, const QRect& box, double ratio)
{
    const QRect pixels = QRect(QPoint(int(box.left() * ratio), int(box.top() * ratio)),
                               QSize(int(box.width() * ratio), int(box.height() * ratio)))
                             .intersected(a.rect())
                             .intersected(b.rect());
    int differing = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        const auto* left = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* right = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QRgb p = left[x];
            const QRgb q = right[x];
            const int most =
                std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            if (most > 24)
                ++differing;
        }
    }
    return differing;
}

/// Shows the view on the screen, scrolls each of its scroll areas to the middle and to the end,
/// and compares what the repaint after each scroll left on the screen with a fresh paint of the
/// whole window. Both are drawn without a turn of the event loop between them, so an animation
/// cannot move in between.
QStringList checkRepaint(QWidget* root, const QString& name)
{
    std::vector<QAbstractScrollArea*> areas;
    for (QAbstractScrollArea* area : root->findChildren<QAbstractScrollArea*>()) {
        if (!area->isVisible())
            continue;
        if (area->verticalScrollBar()->maximum() > 0 || area->horizontalScrollBar()->maximum() > 0)
            areas.push_back(area);
    }
    if (areas.empty())
        return {};
    root->hide();
    root->setAttribute(Qt::WA_DontShowOnScreen, false);
    root->show();
    if (!QTest::qWaitForWindowExposed(root))
        return {QStringLiteral("%1: the window never showed on the screen").arg(name)};
    root->repaint();
    QStringList findings;
    const double ratio = root->devicePixelRatioF();
    for (QAbstractScrollArea* area : areas) {
        if (!area->isVisible())
            continue;
        for (QScrollBar* bar : {area->verticalScrollBar(), area->horizontalScrollBar()}) {
            if (bar->maximum() <= 0)
                continue;
            for (const int target : {bar->maximum() / 2, bar->maximum()}) {
                bar->setValue(target);
                // The repaint the scroll asked for, now, as the next turn of the loop would do it.
                QEvent request(QEvent::UpdateRequest);
                QCoreApplication::sendEvent(root, &request);
                const QImage repainted = shownPixels(root);
                root->repaint();
                const QImage fresh = shownPixels(root);
                // A screen that cannot be read would pass every state unseen.
                if (repainted.isNull() || fresh.isNull() || repainted.size() != fresh.size()) {
                    findings << QStringLiteral("%1: the window's pixels cannot be read back from the screen").arg(name);
                    continue;
                }
                const QRect box(area->mapTo(root, QPoint(0, 0)), area->size());
                const int differing = differingPixels(repainted, fresh, box, ratio);
                // A stray anti-aliased pixel is no stale row.
                if (differing > 0.002 * box.width() * box.height() * ratio * ratio)
                    findings << QStringLiteral("%1: %2 scrolled to %3 of %4 pt leaves %5 pixels on the screen that a "
                                               "fresh paint draws otherwise: stale copies of what it showed before")
                                    .arg(name, describe(area, root))
                                    .arg(target)
                                    .arg(bar->maximum())
                                    .arg(differing);
                // Scrolled, it must still show what it hides on each side.
                Checker cues(root,
                             QStringLiteral("%1 scrolled to %2 of %3 pt").arg(name).arg(target).arg(bar->maximum()));
                findings << cues.scrollCues(area);
            }
            bar->setValue(0);
        }
    }
    root->hide();
    root->setAttribute(Qt::WA_DontShowOnScreen, true);
    return findings;
}

class LayoutCheck : public ::testing::TestWithParam<std::string>
{
protected:
    static void SetUpTestSuite()
    {
        s_settings = new corvelle::testing::ScopedTempDir("cv-layout");
        // As the preview tool does: no view reads the user's agents, hosts or settings.
        const QByteArray home = QByteArray::fromStdString(s_settings->path().string());
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", home);
    }
    static void TearDownTestSuite()
    {
        delete s_settings;
        s_settings = nullptr;
    }
    static corvelle::testing::ScopedTempDir* s_settings;
};

corvelle::testing::ScopedTempDir* LayoutCheck::s_settings = nullptr;

// What the check finds in a rule's fixture under `root` that says `words`.
QStringList fixtureFindings(QWidget& root, const QString& words)
{
    QStringList found;
    for (const QString& finding : Checker(&root, QStringLiteral("fixture")).run())
        if (finding.contains(words))
            found << finding;
    return found;
}

} // namespace

// A fade shows that a list continues only where it dims something of the list: over the blank
// padding past a list's last row it reads as the list's end, and the check says so.
TEST(LayoutCheckRules, AFadeIsACueOnlyOverContent)
{
    struct Case
    {
        const char* name;
        int rows;
        int paddingBelow;
        bool sideways;
        bool reported;
    };
    const Case cases[] = {
        {"rows run on under the fade", 12, 0, false, false},
        {"blank padding under the fade, rows past it", 3, 400, false, true},
        {"a line runs on under the right fade", 1, 0, true, false},
        {"blank room under the right fade", 1, 0, true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QWidget root;
        root.setAttribute(Qt::WA_DontShowOnScreen);
        root.resize(240, 200);
        auto* outer = new QVBoxLayout(&root);
        auto* area = new QScrollArea(&root);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidgetResizable(!test.sideways);
        auto* content = new QWidget;
        auto* list = new QVBoxLayout(content);
        list->setContentsMargins(0, 0, 0, test.paddingBelow);
        for (int i = 0; i < test.rows; ++i) {
            auto* row = new QLabel(QStringLiteral("Row %1 of the list, with words").arg(i + 1), content);
            list->addWidget(row);
        }
        if (test.sideways) {
            // One long line, or a short one in a wide blank box; either way wider than the area.
            auto* line = qobject_cast<QLabel*>(list->itemAt(0)->widget());
            if (test.reported)
                line->setText(QStringLiteral("Short"));
            else
                line->setText(QString(80, QLatin1Char('W')));
            content->setFixedSize(900, 60);
        }
        area->setWidget(content);
        outer->addWidget(area);
        ScrollCue::attach(area);
        outer->activate();
        root.show();
        const bool fades = test.sideways ? ScrollCue::showsRight(area) : ScrollCue::showsBelow(area);
        ASSERT_TRUE(fades) << "the case must scroll and fade";
        QStringList blank = fixtureFindings(root, QStringLiteral("covers only blank space"));
        EXPECT_EQ(!blank.isEmpty(), test.reported) << blank.join('\n').toStdString();
    }
}

// A row of tiles in a bordered field that scrolls sideways: the field's margins keep the row off
// its border or not, and the row's edges say how many tiles they hide in words or do not.
TEST(LayoutCheckRules, ASidewaysRowKeepsInsideItsBorderAndSaysWhatItHides)
{
    struct Case
    {
        const char* name;
        int frameMargin;
        bool words;
        bool scrolled;
        bool overBorder;
        bool unsaid;
    };
    const Case cases[] = {
        {"inside the border, words at the cut", 2, true, false, false, false},
        {"inside the border, scrolled, words at both cuts", 2, true, true, false, false},
        {"over the border", 0, true, false, true, false},
        {"a fade alone at the cut", 2, false, false, false, true},
        {"a fade alone at both cuts", 2, false, true, false, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QWidget root;
        root.setAttribute(Qt::WA_DontShowOnScreen);
        root.resize(300, 120);
        auto* outer = new QVBoxLayout(&root);
        auto* frame = new QWidget(&root);
        LayoutIntent::setBorder(frame, 2);
        frame->setContentsMargins(test.frameMargin, test.frameMargin, test.frameMargin, test.frameMargin);
        auto* inFrame = new QVBoxLayout(frame);
        inFrame->setContentsMargins(0, 0, 0, 0);
        auto* area = new QScrollArea(frame);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* row = new QHBoxLayout(content);
        row->setContentsMargins(0, 0, 0, 0);
        for (int i = 0; i < 7; ++i) {
            auto* tile = new QLabel(QStringLiteral("Tile %1").arg(i + 1), content);
            tile->setFixedSize(70, 60);
            ScrollCue::markItem(tile);
            row->addWidget(tile);
        }
        area->setWidget(content);
        inFrame->addWidget(area);
        outer->addWidget(frame);
        ScrollCue::attach(area);
        if (test.words) {
            ScrollCue::setWordsRight(area,
                                     [area] { return QStringLiteral("%1 more").arg(ScrollCue::itemsRight(area)); });
            ScrollCue::setWordsLeft(area, [area] { return QStringLiteral("%1 more").arg(ScrollCue::itemsLeft(area)); });
        }
        outer->activate();
        root.show();
        if (test.scrolled)
            area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum() / 2);
        ASSERT_TRUE(ScrollCue::showsRight(area)) << "the case must scroll sideways";
        QStringList overBorder;
        QStringList unsaid;
        for (const QString& finding : Checker(&root, QStringLiteral("fixture")).run()) {
            if (finding.contains(QStringLiteral("border")))
                overBorder << finding;
            if (finding.contains(QStringLiteral("no words there")))
                unsaid << finding;
        }
        EXPECT_EQ(!overBorder.isEmpty(), test.overBorder) << overBorder.join('\n').toStdString();
        EXPECT_EQ(unsaid.size(), test.unsaid ? (test.scrolled ? 2 : 1) : 0) << unsaid.join('\n').toStdString();
    }
}

// A bar laid over a scroll area's bottom (a window's footer) that cuts a line of the page in half
// hides that the page goes on; one whose edge falls between lines, or that lies below the area,
// cuts nothing.
TEST(LayoutCheckRules, ABarOverAScrollAreaMustNotCutALine)
{
    struct Case
    {
        const char* name;
        int barTop;
        bool areaEndsAtBar;
        bool reported;
    };
    // Rows of 20 pt: the seventh row's text lies across 150, none across 160.
    const Case cases[] = {
        {"the bar's edge cuts a row's text", 150, false, true},
        {"the bar's edge falls between rows", 160, false, false},
        {"the area ends where the bar begins", 150, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QWidget root;
        root.setAttribute(Qt::WA_DontShowOnScreen);
        root.resize(300, 200);
        auto* area = new QScrollArea(&root);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        auto* content = new QWidget;
        auto* list = new QVBoxLayout(content);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(0);
        for (int i = 0; i < 20; ++i) {
            auto* row = new QLabel(QStringLiteral("Row %1 of the page, with words").arg(i + 1), content);
            row->setFixedHeight(20);
            row->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
            list->addWidget(row);
        }
        area->setWidget(content);
        area->setGeometry(0, 0, 300, test.areaEndsAtBar ? test.barTop : 200);
        auto* bar = new QWidget(&root);
        bar->setAutoFillBackground(true);
        bar->setGeometry(0, test.barTop, 300, 200 - test.barTop);
        LayoutIntent::mark(bar, LayoutIntent::kOverlaps);
        root.show();
        QStringList cut = fixtureFindings(root, QStringLiteral("laid over the bottom"));
        EXPECT_EQ(!cut.isEmpty(), test.reported) << cut.join('\n').toStdString();
    }
}

// A line of text a scroll area's edge cuts through its letters is a fault, unless the edge fades
// there (the fade says the text goes on) or a band of words hides the row it cuts whole.
TEST(LayoutCheckRules, ALineInAScrollAreaShowsWholeOrFadesAtTheEdge)
{
    enum class Kind
    {
        textView,
        fadedRows,
        rowsUnderWords,
    };
    struct Case
    {
        const char* name;
        Kind kind;
        bool betweenLines;
        bool marked;
        bool reported;
    };
    const Case cases[] = {
        {"a text view's edge cuts a line", Kind::textView, false, false, true},
        {"a text view's edge falls between lines", Kind::textView, true, false, false},
        {"rows cut under a fade", Kind::fadedRows, false, false, false},
        {"a row cut under words is hidden whole", Kind::rowsUnderWords, false, true, false},
        {"the band under the words cuts rows it does not count", Kind::rowsUnderWords, false, false, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QWidget root;
        root.setAttribute(Qt::WA_DontShowOnScreen);
        root.resize(300, 300);
        QAbstractScrollArea* area = nullptr;
        if (test.kind == Kind::textView) {
            auto* view = new QTextEdit(&root);
            view->setFrameShape(QFrame::NoFrame);
            view->setReadOnly(true);
            view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            view->document()->setDocumentMargin(0);
            QStringList lines;
            for (int i = 0; i < 30; ++i)
                lines << QStringLiteral("npm run step-%1").arg(i + 1);
            view->setPlainText(lines.join(QLatin1Char('\n')));
            view->setGeometry(0, 0, 300, 200);
            root.show();
            // The sixth line's box, as the text is laid out: the edge on its middle or its foot.
            const QRectF sixth =
                view->document()->documentLayout()->blockBoundingRect(view->document()->findBlockByNumber(5));
            view->setGeometry(0, 0, 300, test.betweenLines ? int(std::ceil(sixth.bottom())) : int(sixth.center().y()));
            area = view;
        } else {
            auto* scroll = new QScrollArea(&root);
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            auto* content = new QWidget;
            auto* list = new QVBoxLayout(content);
            list->setContentsMargins(0, 0, 0, 0);
            list->setSpacing(0);
            for (int i = 0; i < 20; ++i) {
                auto* row = new QLabel(QStringLiteral("Session %1, running the tests").arg(i + 1), content);
                row->setFixedHeight(24);
                if (test.marked)
                    ScrollCue::markItem(row);
                list->addWidget(row);
            }
            scroll->setWidget(content);
            // 150 pt: the seventh row's text lies across the edge.
            scroll->setGeometry(0, 0, 300, 150);
            ScrollCue::attach(scroll);
            if (test.kind == Kind::rowsUnderWords)
                ScrollCue::setWords(scroll, [scroll] { return QStringLiteral("%1 more").arg(20); });
            area = scroll;
            root.show();
        }
        QApplication::sendPostedEvents();
        ASSERT_GT(area->verticalScrollBar()->maximum(), 0) << "the case must scroll";
        QStringList cut = fixtureFindings(root, QStringLiteral("cut through its letters"));
        EXPECT_EQ(!cut.isEmpty(), test.reported) << cut.join('\n').toStdString();
    }
}

// Words that count rows past a list's edges add up with the rows in view, scrolled or not: a
// count that takes in a row that can be read, or misses one that cannot, is a fault.
TEST(LayoutCheckRules, MoreWordsAddUpWithTheRowsInView)
{
    enum class Words
    {
        counted,
        overBelow,
        readableAbove,
    };
    struct Case
    {
        const char* name;
        Words words;
        bool scrolled;
        bool reported;
    };
    const Case cases[] = {
        {"the list's own count", Words::counted, false, false},
        {"the list's own count, scrolled", Words::counted, true, false},
        {"one more below than there is", Words::overBelow, false, true},
        {"a row in view counted above too", Words::readableAbove, true, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        QWidget root;
        root.setAttribute(Qt::WA_DontShowOnScreen);
        root.resize(300, 200);
        auto* area = new ListScrollArea(&root);
        auto* content = new QWidget;
        auto* list = new QVBoxLayout(content);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(0);
        for (int i = 0; i < 12; ++i) {
            auto* row = new QLabel(QStringLiteral("Session %1").arg(i + 1), content);
            row->setFixedHeight(24);
            ScrollCue::markItem(row);
            list->addWidget(row);
        }
        area->setWidget(content);
        area->setHeights(130, 130);
        area->countItems(QStringLiteral("session"), QStringLiteral("sessions"));
        if (test.words == Words::overBelow)
            ScrollCue::setWords(area, [area] {
                return moreText(ScrollCue::itemsBelow(area) + 1, QStringLiteral("session"), QStringLiteral("sessions"));
            });
        if (test.words == Words::readableAbove)
            ScrollCue::setWordsAbove(area, [area] {
                return moreText(ScrollCue::itemsAbove(area) + 1,
                                QStringLiteral("session"),
                                QStringLiteral("sessions"),
                                QStringLiteral("above"));
            });
        area->setGeometry(0, 0, 300, 130);
        root.show();
        if (test.scrolled)
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum() / 2);
        QApplication::sendPostedEvents();
        ASSERT_FALSE(ScrollCue::wordsBelow(area).isEmpty()) << "the list must say what lies below";
        QStringList wrong = fixtureFindings(root, QStringLiteral("do not add up"));
        EXPECT_EQ(!wrong.isEmpty(), test.reported) << wrong.join('\n').toStdString();
    }
}

// A question said to lie past the edge stands for its options: "1 more option and 1 more
// question below" adds up with the options in view, and words that leave out the option the
// edge hides of the question in view do not.
TEST(LayoutCheckRules, AQuestionPastTheEdgeCountsAsItsOptions)
{
    for (const bool whole : {true, false}) {
        SCOPED_TRACE(whole ? "the option and the question" : "the question alone");
        QWidget root;
        root.setAttribute(Qt::WA_DontShowOnScreen);
        root.resize(300, 200);
        auto* area = new QScrollArea(&root);
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (int question = 0; question < 2; ++question) {
            auto* title = new QLabel(QStringLiteral("Question %1?").arg(question + 1), content);
            title->setFixedHeight(20);
            column->addWidget(title);
            for (int option = 0; option < 3; ++option) {
                auto* row = new QLabel(QStringLiteral("Option %1").arg(option + 1), content);
                row->setFixedHeight(24);
                ScrollCue::markItem(row);
                column->addWidget(row);
            }
        }
        area->setWidget(content);
        area->setGeometry(0, 0, 300, 90);
        ScrollCue::attach(area);
        // The second question's three options are all below: what else is below is the first's.
        ScrollCue::setWords(area, [area, whole] {
            const int options = ScrollCue::itemsBelow(area) - 3;
            return whole && options > 0 ? QStringLiteral("%1 more option and 1 more question below").arg(options)
                                        : QStringLiteral("1 more question below");
        });
        root.show();
        QApplication::sendPostedEvents();
        ASSERT_EQ(ScrollCue::itemsBelow(area), 4) << "the edge hides one option of the first question";
        QStringList wrong = fixtureFindings(root, QStringLiteral("do not add up"));
        EXPECT_EQ(!wrong.isEmpty(), !whole) << wrong.join('\n').toStdString();
    }
}

// A picture never shows the private folders the preview runs in: the home set for it, or a
// temporary folder that is there now. A path that only looks like one is the fixture's text.
TEST(LayoutCheckRules, APictureNamesNoPrivateFolder)
{
    const corvelle::testing::ScopedTempDir scratch("cv-layout-private");
    const QString temporary = QString::fromStdString(scratch.path().string());
    const QString home = qEnvironmentVariable("HOME");
    ASSERT_TRUE(temporary.startsWith(QDir::tempPath() + QLatin1Char('/')));
    struct Case
    {
        QString text;
        bool reported;
    };
    const Case cases[] = {
        {QStringLiteral("Not saved: %1/data/activity-timeline.json is a folder").arg(temporary), true},
        // Cut short by an ellipsis, it still names the folder.
        {temporary.left(temporary.size() - 2) + QStringLiteral("\u2026"), true},
        {QStringLiteral("Not saved: ~/.local/share/corvelle/activity-timeline.json is a folder"), false},
        {QStringLiteral("it leads to /tmp/safelist.json, which is not yours"), false},
        {QStringLiteral("cd /tmp && ls"), false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text.toStdString());
        QWidget root;
        root.setAttribute(Qt::WA_DontShowOnScreen);
        root.resize(900, 40);
        auto* label = new QLabel(test.text, &root);
        label->setGeometry(0, 0, 900, 40);
        root.show();
        QStringList named = fixtureFindings(root, QStringLiteral("private folder"));
        EXPECT_EQ(!named.isEmpty(), test.reported) << named.join('\n').toStdString();
    }
    if (home.size() > 1) {
        QWidget root;
        root.setAttribute(Qt::WA_DontShowOnScreen);
        root.resize(900, 40);
        (new QLabel(home + QStringLiteral("/.config/Corvelle.json"), &root))->setGeometry(0, 0, 900, 40);
        root.show();
        EXPECT_TRUE(
            Checker(&root, QStringLiteral("fixture")).run().join('\n').contains(QStringLiteral("private folder")));
    }
}

// A list in the expanded panel that scrolls while the screen leaves the panel room to grow is a
// fault: the same panel of eleven sessions passes on the screen it was laid out for, and fails
// where the screen would hold more of it.
TEST(LayoutCheckRules, AListInThePanelScrollsOnlyWhenThePanelHasNoRoomLeft)
{
    const corvelle::testing::ScopedTempDir home("cv-layout-room");
    const corvelle::testing::ScopedEnv homeSet("HOME", home.path().string());
    const PreviewRegistry::View* view = previewRegistry().view(QStringLiteral("panel-expanded"));
    ASSERT_NE(view, nullptr);
    const QJsonObject* state = previewRegistry().state(view->name, QStringLiteral("list-eleven"));
    ASSERT_NE(state, nullptr);
    const PreviewRenderer renderer(QString::fromStdString(home.path().string()));
    QString error;
    std::unique_ptr<QWidget> panel = renderer.build(*view, *state, &error);
    ASSERT_TRUE(panel) << error.toStdString();
    const auto* content = panel->findChild<ExpandedContent*>();
    ASSERT_NE(content, nullptr);
    bool scrolls = false;
    for (const QAbstractScrollArea* area : content->findChildren<QAbstractScrollArea*>())
        scrolls = scrolls || (area->isVisible() && area->verticalScrollBar()->maximum() > 0);
    ASSERT_TRUE(scrolls) << "eleven sessions are more than a small laptop's screen holds";
    for (const int more : {0, 120}) {
        SCOPED_TRACE(more);
        QStringList room;
        for (const QString& finding : Checker(panel.get(), QStringLiteral("fixture"), panelRoom(*state) + more).run())
            if (finding.contains(QStringLiteral("could grow by")))
                room << finding;
        EXPECT_EQ(!room.isEmpty(), more > 0) << room.join('\n').toStdString();
    }
    panel->hide();
}

TEST_P(LayoutCheck, NothingCutOverlappingOrOffCentre)
{
    const PreviewRegistry::View* view = previewRegistry().view(QString::fromStdString(GetParam()));
    ASSERT_NE(view, nullptr);
    const PreviewRenderer renderer(QString::fromStdString(s_settings->path().string()));
    const double ratio = qApp->devicePixelRatio();
    QStringList findings;
    int built = 0;
    for (const auto& state : view->states) {
        const QStringList styles = PreviewRenderer::pinsStyle(state.fixture) ? QStringList{QString()}
                                                                             : QStringList{QStringLiteral("classic"),
                                                                                           QStringLiteral("focus"),
                                                                                           QStringLiteral("aurora"),
                                                                                           QStringLiteral("studio")};
        for (const QString& style : styles) {
            std::map<QString, double> smallSizes;
            std::map<QString, QSizeF> smallControls;
            for (const double textScale : {1.0, 1.6}) {
                const QJsonObject fixture = PreviewRenderer::withLook(state.fixture, style, textScale);
                const QString name =
                    QStringLiteral("%1 --state %2 (%3text scale %4, scale %5)")
                        .arg(view->name, state.name, style.isEmpty() ? QString() : style + QStringLiteral(", "))
                        .arg(textScale)
                        .arg(ratio);
                QString error;
                std::unique_ptr<QWidget> widget = renderer.build(*view, fixture, &error);
                ASSERT_TRUE(widget) << name.toStdString() << ": " << error.toStdString();
                ++built;
                Checker checker(widget.get(), name, panelRoom(state.fixture));
                findings << checker.run();
                // Read before the view is shown on the screen: a view may remake its rows there.
                const std::map<QString, double> sizes = checker.textSizes();
                std::map<QString, QSizeF> controls = checker.controlSizes();
                // A whole page is no window on a screen: it need not fit one.
                const bool sizedByState = state.fixture.contains(QStringLiteral("width"))
                                          || state.fixture.contains(QStringLiteral("height"))
                                          || state.fixture.value(QStringLiteral("wholePage")).toBool();
                const bool window = isWindow(widget.get()) && !sizedByState;
                if (window)
                    controls[QStringLiteral("the window")] = QSizeF(windowOf(widget.get())->size());
                if (window)
                    findings << checkFits(widget.get(), screenOf(state.fixture), name);
                findings << checkRepaint(widget.get(), name);
                widget->hide();
                // A window opens on a small screen too, at the largest text scale; its size does not
                // hang on the style, so one style is enough there.
                if (window && textScale > 1.0 && style == styles.front()
                    && !state.fixture.contains(QStringLiteral("screen"))) {
                    const QString small = name + QStringLiteral(" on an 800×450 screen");
                    std::unique_ptr<QWidget> fitted = renderer.build(*view, onScreen(fixture, kSmallScreen), &error);
                    ASSERT_TRUE(fitted) << small.toStdString() << ": " << error.toStdString();
                    Checker smallChecker(fitted.get(), small);
                    findings << smallChecker.run();
                    findings << checkFits(fitted.get(), kSmallScreen, small);
                    findings << checkRepaint(fitted.get(), small);
                    fitted->hide();
                }
                if (textScale == 1.0) {
                    smallSizes = sizes;
                    smallControls = controls;
                    continue;
                }
                // A state that pins its own text scale draws the same at both.
                if (state.fixture.value(QStringLiteral("settings")).toObject().contains(QStringLiteral("contentScale")))
                    continue;
                findings << checkControlsGrow(smallControls, controls, screenOf(state.fixture), name);
                for (const auto& [text, large] : sizes) {
                    const auto small = smallSizes.find(text);
                    if (small != smallSizes.end() && large <= small->second)
                        findings << QStringLiteral("%1: %2 is drawn at %3 pt at text scale 1 and does not grow at 1.6")
                                        .arg(name, text)
                                        .arg(small->second);
                }
            }
        }
    }
    EXPECT_GT(built, 0);
    findings.removeDuplicates();
    EXPECT_TRUE(findings.isEmpty()) << findings.size() << " layout faults:\n" << findings.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Views,
                         LayoutCheck,
                         ::testing::ValuesIn(previewViewNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });
