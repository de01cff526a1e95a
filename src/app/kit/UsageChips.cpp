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

QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(static_cast<float>(opacity));
    return colour;
}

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
};

std::vector<Piece> pieces(const std::vector<ProviderUsage>& providers, double now)
{
    const QFont labelFont = FontSpec{11, QFont::DemiBold}.toQFont();
    const QFont nameFont = FontSpec{11.5, QFont::Bold}.toQFont();
    const QFont remainingFont = FontSpec{11, QFont::Medium}.toQFont();
    const QFont separatorFont = CVFont::mono(10.5, QFont::Normal);
    std::vector<Piece> row;
    for (std::size_t p = 0; p < providers.size(); ++p) {
        const ProviderUsage& usage = providers[p];
        row.push_back({UsageChips::providerLabel(usage, providers.size()),
                       labelFont,
                       CVColor::agent(QString::fromStdString(usage.provider).toLower()),
                       p == 0 ? 0 : kProviderSpacing});
        for (std::size_t w = 0; w < usage.windows.size(); ++w) {
            const ProviderUsage::Window& window = usage.windows[w];
            if (w > 0)
                row.push_back({QStringLiteral("|"), separatorFont, withOpacity(Qt::white, 0.18), kGroupSpacing});
            row.push_back(
                {QString::fromStdString(window.label), nameFont, withOpacity(Qt::white, 0.88), kGroupSpacing});
            row.push_back({QString::number(UsageChips::roundedPercentage(window.usedPercentage)) + QLatin1Char('%'),
                           nameFont,
                           UsageChips::percentageColour(window.usedPercentage),
                           kSegmentSpacing});
            if (window.resetsAt)
                row.push_back({UsageChips::shortRemaining(*window.resetsAt, now),
                               remainingFont,
                               withOpacity(Qt::white, 0.32),
                               kSegmentSpacing});
        }
    }
    return row;
}

QSizeF rowSize(const std::vector<Piece>& row, const QPaintDevice* device)
{
    double width = 0;
    double height = 0;
    for (const Piece& piece : row) {
        const QFontMetricsF metrics(piece.font, device);
        width += piece.gapBefore + metrics.horizontalAdvance(piece.text);
        height = std::max(height, metrics.height());
    }
    return {width, height};
}

} // namespace

UsageChips::UsageChips(std::vector<ProviderUsage> providers, QWidget* parent)
    : QWidget(parent)
{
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
    return sizeHint();
}

bool UsageChips::event(QEvent* event)
{
    // The tooltip counts from the moment it is shown, like the chips from the moment drawn.
    if (event->type() == QEvent::ToolTip)
        setToolTip(helpText(m_providers, nowSeconds()));
    return QWidget::event(event);
}

void UsageChips::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    double x = 0;
    for (const Piece& piece : pieces(m_providers, nowSeconds())) {
        const QFontMetricsF metrics(piece.font, this);
        x += piece.gapBefore;
        // Every run is centred on the row's middle.
        const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
        painter.setFont(piece.font);
        painter.setPen(piece.colour);
        painter.drawText(QPointF(x, baseline), piece.text);
        x += metrics.horizontalAdvance(piece.text);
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
