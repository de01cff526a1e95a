#include "app/kit/UsageChips.h"

#include "app/kit/CVColor.h"
#include "app/kit/CVFont.h"
#include "app/kit/FontSpec.h"

#include <QDateTime>
#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corvelle
{
namespace
{

constexpr double kProviderSpacing = 12;
constexpr double kGroupSpacing = 6;
constexpr double kSegmentSpacing = 4;

// `seconds` in the two largest units that matter: `minutes` takes the minutes, `hours` the
// hours and minutes, `days` the days and hours.
QString countdown(std::int64_t seconds, QString minutes, QString hours, QString days)
{
    if (seconds < 3600)
        return minutes.arg(seconds / 60);
    if (seconds < 86400)
        return hours.arg(seconds / 3600).arg((seconds % 3600) / 60);
    return days.arg(seconds / 86400).arg((seconds % 86400) / 3600);
}

double nowSeconds()
{
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// One run of text of the row, placed left to right.
struct Piece
{
    QString text;
    QFont font;
    QColor colour;
    double gapBefore = 0;
    /// Where a line may break: before a provider's label and before a window's separator.
    bool breakBefore = false;
    bool separator = false;
};

std::vector<Piece> pieces(const std::vector<ProviderUsage>& providers, double now)
{
    const QFont labelFont = CVFont::ui(11, QFont::DemiBold);
    const QFont nameFont = CVFont::ui(11.5, QFont::Bold);
    const QFont remainingFont = CVFont::ui(11, QFont::Medium);
    const QFont separatorFont = CVFont::mono(10.5, QFont::Normal);
    std::vector<Piece> row;
    for (std::size_t p = 0; p < providers.size(); ++p) {
        const ProviderUsage& usage = providers[p];
        row.push_back({UsageChips::providerLabel(usage, providers.size()),
                       labelFont,
                       CVColor::agent(QString::fromStdString(usage.provider).toLower()),
                       p == 0 ? 0 : kProviderSpacing,
                       true});
        for (std::size_t w = 0; w < usage.windows.size(); ++w) {
            const ProviderUsage::Window& window = usage.windows[w];
            if (w > 0)
                row.push_back({QStringLiteral("|"),
                               separatorFont,
                               CVColor::withAlpha(Qt::white, 0.18),
                               kGroupSpacing,
                               true,
                               true});
            row.push_back(
                {QString::fromStdString(window.label), nameFont, CVColor::withAlpha(Qt::white, 0.88), kGroupSpacing});
            row.push_back({QString::number(UsageChips::roundedPercentage(window.usedPercentage)) + QLatin1Char('%'),
                           nameFont,
                           UsageChips::percentageColour(window.usedPercentage),
                           kSegmentSpacing});
            if (window.resetsAt)
                row.push_back({UsageChips::shortRemaining(*window.resetsAt, now),
                               remainingFont,
                               CVColor::withAlpha(Qt::white, 0.32),
                               kSegmentSpacing});
        }
    }
    return row;
}

// A piece of the row that stays on one line: a provider's label with its first window, or one
// more window with the separator before it. Where the row is too narrow, lines break between
// units (the separator is left off at the start of a line), so no figure is ever cut.
struct Unit
{
    std::vector<Piece> pieces;
    bool separated = false;
};

std::vector<Unit> units(const std::vector<Piece>& row)
{
    std::vector<Unit> result;
    for (const Piece& piece : row) {
        if (piece.breakBefore || result.empty())
            result.push_back(Unit{{}, piece.separator});
        result.back().pieces.push_back(piece);
    }
    return result;
}

double pieceWidth(const Piece& piece, const QPaintDevice* device, bool first)
{
    return (first ? 0 : piece.gapBefore) + QFontMetricsF(piece.font, device).horizontalAdvance(piece.text);
}

// The unit's width, without its separator and leading gap when it starts a line.
double unitWidth(const Unit& unit, const QPaintDevice* device, bool startsLine)
{
    double width = 0;
    bool first = true;
    for (std::size_t i = 0; i < unit.pieces.size(); ++i) {
        if (startsLine && unit.separated && i == 0)
            continue;
        width += pieceWidth(unit.pieces[i], device, first && startsLine);
        first = false;
    }
    return width;
}

double lineHeight(const std::vector<Piece>& row, const QPaintDevice* device)
{
    double height = 0;
    for (const Piece& piece : row)
        height = std::max(height, QFontMetricsF(piece.font, device).height());
    return height;
}

constexpr double kLineSpacing = 2;

// The units of each line at `width`. A provider's windows stay on one line with its label
// wherever they fit on a line of their own: a line breaks before a provider first, and between
// its windows only when the provider alone is wider than the row, so no window is left alone on
// a line of its own while a whole provider would fit there.
std::vector<std::vector<const Unit*>> lines(const std::vector<Unit>& all, const QPaintDevice* device, double width)
{
    std::vector<std::vector<const Unit*>> result;
    double x = 0;
    const auto fits = [width](double wide) { return wide <= width + 0.01; };
    for (std::size_t first = 0; first < all.size();) {
        std::size_t end = first + 1;
        while (end < all.size() && all[end].separated)
            ++end;
        double inLine = 0;
        double alone = 0;
        for (std::size_t i = first; i < end; ++i) {
            inLine += unitWidth(all[i], device, false);
            alone += unitWidth(all[i], device, i == first);
        }
        if (!result.empty() && fits(x + inLine)) {
            for (std::size_t i = first; i < end; ++i)
                result.back().push_back(&all[i]);
            x += inLine;
        } else if (fits(alone)) {
            result.emplace_back();
            for (std::size_t i = first; i < end; ++i)
                result.back().push_back(&all[i]);
            x = alone;
        } else {
            for (std::size_t i = first; i < end; ++i) {
                const double wide = unitWidth(all[i], device, false);
                if (!result.empty() && fits(x + wide)) {
                    result.back().push_back(&all[i]);
                    x += wide;
                    continue;
                }
                result.push_back({&all[i]});
                x = unitWidth(all[i], device, true);
            }
        }
        first = end;
    }
    return result;
}

QSizeF rowSize(const std::vector<Piece>& row, const QPaintDevice* device)
{
    double width = 0;
    for (const Unit& unit : units(row))
        width += unitWidth(unit, device, width == 0);
    return {width, lineHeight(row, device)};
}

} // namespace

UsageChips::UsageChips(std::vector<ProviderUsage> providers, QWidget* parent)
    : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setProviders(std::move(providers));
}

void UsageChips::setProviders(std::vector<ProviderUsage> providers)
{
    m_providers = std::move(providers);
    setToolTip(helpText(m_providers, nowSeconds()));
    updateGeometry();
    update();
}

QSize UsageChips::sizeHint() const
{
    const QSizeF size = rowSize(pieces(m_providers, nowSeconds()), this);
    return {static_cast<int>(std::ceil(size.width())), static_cast<int>(std::ceil(size.height()))};
}

QSize UsageChips::minimumSizeHint() const
{
    // The widest unit: narrower than that, a figure would be cut.
    const auto row = pieces(m_providers, nowSeconds());
    double width = 0;
    for (const Unit& unit : units(row))
        width = std::max(width, unitWidth(unit, this, true));
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(lineHeight(row, this)))};
}

bool UsageChips::hasHeightForWidth() const
{
    return true;
}

int UsageChips::heightForWidth(int width) const
{
    const auto row = pieces(m_providers, nowSeconds());
    const std::size_t count = std::max<std::size_t>(1, lines(units(row), this, width).size());
    return static_cast<int>(std::ceil(count * lineHeight(row, this) + (count - 1) * kLineSpacing));
}

bool UsageChips::event(QEvent* event)
{
    // The tooltip counts from the moment it is shown, like the chips from the moment drawn.
    if (event->type() == QEvent::ToolTip)
        setToolTip(helpText(m_providers, nowSeconds()));
    return QWidget::event(event);
}

QStringList UsageChips::shownLines(int width) const
{
    const auto row = pieces(m_providers, nowSeconds());
    const std::vector<Unit> all = units(row);
    QStringList shown;
    for (const auto& units : lines(all, this, width)) {
        QStringList texts;
        for (const Unit* unit : units)
            for (std::size_t i = 0; i < unit->pieces.size(); ++i)
                if (!(texts.isEmpty() && unit->separated && i == 0))
                    texts << unit->pieces[i].text;
        shown << texts.join(QLatin1Char(' '));
    }
    return shown;
}

void UsageChips::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const auto row = pieces(m_providers, nowSeconds());
    const std::vector<Unit> all = units(row);
    const auto shown = lines(all, this, width());
    const double line = lineHeight(row, this);
    const double total = shown.size() * line + (shown.empty() ? 0 : (shown.size() - 1) * kLineSpacing);
    double top = std::max(0.0, (height() - total) / 2);
    for (const auto& units : shown) {
        double x = 0;
        bool first = true;
        for (const Unit* unit : units) {
            for (std::size_t i = 0; i < unit->pieces.size(); ++i) {
                const Piece& piece = unit->pieces[i];
                if (first && unit->separated && i == 0)
                    continue;
                const QFontMetricsF metrics(piece.font, this);
                x += first ? 0 : piece.gapBefore;
                first = false;
                // Every run is centred on its line's middle.
                const double baseline = top + (line - metrics.height()) / 2 + metrics.ascent();
                painter.setFont(piece.font);
                painter.setPen(piece.colour);
                painter.drawText(QPointF(x, baseline), piece.text);
                x += metrics.horizontalAdvance(piece.text);
            }
        }
        top += line + kLineSpacing;
    }
}

std::int64_t UsageChips::secondsUntil(double resetsAt, double now)
{
    const double seconds = resetsAt - now;
    if (std::isnan(seconds) || seconds <= 0)
        return 0;
    // Compared as a floating-point value first: only an amount known to fit is converted.
    if (seconds >= static_cast<double>(kMaxSeconds))
        return kMaxSeconds;
    return static_cast<std::int64_t>(seconds);
}

QString UsageChips::remaining(double resetsAt, double now)
{
    return countdown(secondsUntil(resetsAt, now),
                     QStringLiteral("in %1m"),
                     QStringLiteral("in %1h %2m"),
                     QStringLiteral("in %1d %2h"));
}

QString UsageChips::shortRemaining(double resetsAt, double now)
{
    return countdown(
        secondsUntil(resetsAt, now), QStringLiteral("%1m"), QStringLiteral("%1h%2m"), QStringLiteral("%1d%2h"));
}

int UsageChips::roundedPercentage(double usedPercentage)
{
    if (std::isnan(usedPercentage))
        return 0;
    return static_cast<int>(std::round(std::clamp(usedPercentage, 0.0, kMaxPercentage)));
}

QColor UsageChips::percentageColour(double usedPercentage)
{
    if (usedPercentage >= 90)
        return QColor(255, 59, 48, 242);
    if (usedPercentage >= 70)
        return QColor(255, 149, 0, 242);
    return QColor(52, 199, 89, 242);
}

QString UsageChips::providerLabel(const ProviderUsage& usage, std::size_t providerCount)
{
    if (providerCount < 2)
        return QString(QChar(0x274B));
    return QString::fromStdString(usage.provider);
}

QString UsageChips::helpText(const std::vector<ProviderUsage>& providers, double now)
{
    QStringList lines;
    for (const ProviderUsage& usage : providers) {
        for (const ProviderUsage::Window& window : usage.windows) {
            QString line = QStringLiteral("%1 %2 %3%")
                               .arg(QString::fromStdString(usage.provider),
                                    QString::fromStdString(window.label),
                                    QString::number(roundedPercentage(window.usedPercentage)));
            if (window.resetsAt)
                line += QStringLiteral(" resets ") + remaining(*window.resetsAt, now);
            lines << line;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace corvelle
