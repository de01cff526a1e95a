#include "app/settings/PaneControls.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/CVInterfaceStyle.h"
#include "app/kit/FontSpec.h"
#include "app/kit/PlainText.h"
#include "app/kit/SymbolIcon.h"
#include "app/prefs/CVSettings.h"
#include "app/settings/CVToggle.h"
#include "app/settings/PaneButtons.h"
#include "app/settings/SecondsField.h"
#include "app/settings/SettingsLook.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace corvelle::PaneControls
{
namespace
{

constexpr int kCardSpacing = 20;

/// A pop-up menu with the up-and-down chevrons that mark it as one: the style sheet that
/// darkens the box drops the platform's arrow.
class PopUpMenu final : public QComboBox
{
public:
    using QComboBox::QComboBox;

    /// Takes `width`, or what the longest entry needs at the current text size when that is
    /// more: large text widens the menu rather than cut its entries.
    void fitWidth(int width)
    {
        m_width = width;
        const QFontMetrics metrics(font());
        int widest = 0;
        for (int i = 0; i < count(); ++i)
            widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
        // The text's inset on the left, and the chevrons' room on the right.
        const double chevrons = SymbolIcon::boxSide(SettingsLook::caption().size) + 5;
        setFixedWidth(std::max(width, widest + 8 + 8 + static_cast<int>(std::ceil(chevrons))));
    }
    int baseWidth() const
    {
        return m_width;
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QComboBox::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double size = SettingsLook::caption().size;
        const double side = SymbolIcon::boxSide(size);
        const QRectF box(width() - side - 5, (height() - side) / 2.0, side, side);
        SymbolIcon::paint(painter, box, QStringLiteral("chevron.up.chevron.down"), size, SettingsLook::secondaryText());
    }

private:
    int m_width = 0;
};

// A stored number beyond the field's range shows as the nearest one it can hold.
int shownNumber(qint64 value)
{
    return static_cast<int>(
        std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

CVToggle* toggle(const Setting<bool>& setting, QWidget* parent)
{
    // The rows of the table live as long as the program.
    auto* control = new CVToggle(
        setting(), [&setting](bool on) { setting.set(on); }, parent);
    control->setObjectName(setting.key);
    return control;
}

QVBoxLayout* cardColumn(QWidget* pane)
{
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kCardSpacing);
    return column;
}

SecondsField*
storedSecondsField(qint64 value, int width, const QString& unit, std::function<qint64(int)> store, QWidget* parent)
{
    // The field exists only once its writer is made: the writer reaches it through a holder. The
    // field commits when it loses the keyboard, which can happen while its pane is being taken
    // down, so the writer holds the field, never the pane.
    auto holder = std::make_shared<QPointer<SecondsField>>();
    auto* field = new SecondsField(
        shownNumber(value),
        width,
        unit,
        [holder, store = std::move(store)](int committed) {
            const qint64 stored = store(committed);
            if (*holder)
                (*holder)->setValue(shownNumber(stored));
        },
        parent);
    *holder = field;
    return field;
}

QPushButton* smallButton(const QString& text, QWidget* parent)
{
    return PaneButtons::smallStyled(text,
                                    SettingsLook::primaryText(),
                                    QStringLiteral("QPushButton:focus { border: 1px solid rgba(255, 255, 255, 70); }"),
                                    parent);
}

QComboBox* popUp(const QStringList& items, int width, QWidget* parent)
{
    auto* menu = new PopUpMenu(parent);
    menu->addItems(items);
    menu->setCurrentIndex(-1);
    menu->setFont(SettingsLook::caption().toQFont());
    menu->fitWidth(width);
    menu->setStyleSheet(QStringLiteral("QComboBox { background: rgba(255, 255, 255, 26); color: %1; border: none;"
                                       " border-radius: 5px; padding: 3px 8px; }"
                                       "QComboBox::drop-down { border: none; width: 18px; }"
                                       "QComboBox QAbstractItemView { background: rgb(38, 38, 42); color: %1;"
                                       " selection-background-color: rgba(255, 255, 255, 40); }")
                            .arg(styleSheetColor(SettingsLook::primaryText())));
    return menu;
}

void fill(QComboBox* popUp, const ChoiceMenu::Menu& menu)
{
    const QSignalBlocker quiet(popUp);
    popUp->clear();
    for (const ChoiceMenu::Entry& entry : menu.entries)
        popUp->addItem(entry.title, entry.value);
    popUp->setCurrentIndex(menu.current);
    if (auto* shared = dynamic_cast<PopUpMenu*>(popUp))
        shared->fitWidth(shared->baseWidth());
}

QSlider* unitSlider(double value, int width, QWidget* parent)
{
    auto* slider = new QSlider(Qt::Horizontal, parent);
    slider->setRange(0, kUnitSteps);
    slider->setValue(static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * kUnitSteps)));
    sizeWithText(slider, width);
    return slider;
}

namespace
{

const QColor kSliderHandle(238, 238, 242);
const QColor kDisabledSliderHandle(84, 84, 90);

// The application's style with a slider's handle and thickness grown by the text scale.
class ScaledSliderStyle final : public QProxyStyle
{
public:
    explicit ScaledSliderStyle(double factor)
        : m_factor(factor)
    {
    }

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        const int base = QProxyStyle::pixelMetric(metric, option, widget);
        switch (metric) {
        case PM_SliderThickness:
        case PM_SliderControlThickness:
        case PM_SliderLength:
            return static_cast<int>(std::lround(base * m_factor));
        default:
            return base;
        }
    }

private:
    double m_factor;
};

} // namespace

void sizeWithText(QSlider* slider, int width)
{
    // The style draws the handle and the empty groove in the button colour, which the dark window
    // palette makes almost the window's own: a live slider would read as a disabled one. It gets
    // a light handle on the style's accent, and the disabled look only when it is disabled.
    QPalette palette = slider->palette();
    palette.setColor(QPalette::Active, QPalette::Button, kSliderHandle);
    palette.setColor(QPalette::Inactive, QPalette::Button, kSliderHandle);
    palette.setColor(QPalette::Disabled, QPalette::Button, kDisabledSliderHandle);
    palette.setColor(QPalette::Active, QPalette::Highlight, CVInterfaceStyle::current().accent());
    palette.setColor(QPalette::Inactive, QPalette::Highlight, CVInterfaceStyle::current().accent());
    palette.setColor(QPalette::Disabled, QPalette::Highlight, kDisabledSliderHandle.darker(130));
    slider->setPalette(palette);
    slider->setFixedWidth(static_cast<int>(std::lround(CVFont::scaledSize(width))));
    const double factor = CVFont::contentScaleFactor();
    if (factor == 1.0)
        return;
    // Owned by the slider; a proxy without a base style follows the application's style.
    auto* style = new ScaledSliderStyle(factor);
    style->setParent(slider);
    slider->setStyle(style);
}

double unitValue(const QSlider* slider)
{
    return static_cast<double>(slider->value()) / kUnitSteps;
}

QLabel* label(const QString& text, const FontSpec& font, const QColor& colour, bool wrap, QWidget* parent)
{
    QLabel* shown = plainLabel(text, font.toQFont(), colour, parent);
    shown->setWordWrap(wrap);
    // A first letter that reaches left of where it starts (the hook of a J) would be cut by the
    // label's edge: the label keeps that much room before its text.
    if (!text.isEmpty()) {
        const double overhang = -QFontMetricsF(shown->font(), shown).leftBearing(text.front());
        if (overhang > 0)
            shown->setContentsMargins(static_cast<int>(std::ceil(overhang)), 0, 0, 0);
    }
    return shown;
}

} // namespace corvelle::PaneControls
