#pragma once

#include "core/usage/ProviderUsage.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace corvelle
{

/// A row (or, where it does not fit, rows) of the agents' rate-limit usage: per provider a label and, per window, its
/// name, the used percentage in a traffic-light colour and the time left until it resets, with a tooltip that spells
/// every window out. Remaining times are computed when drawn; nothing redraws the chips only to count down.
class UsageChips final : public QWidget
{
    Q_OBJECT
public:
    explicit UsageChips(std::vector<ProviderUsage> providers = {}, QWidget* parent = nullptr);

    void setProviders(std::vector<ProviderUsage> providers);
    const std::vector<ProviderUsage>& providers() const
    {
        return m_providers;
    }

    QSize sizeHint() const override;
    /// As narrow as its widest provider label with one window: where the row is narrower than
    /// all its chips, it goes on over more lines, breaking between windows, never through one.
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    /// The texts of each line at `width`, as drawn now, their runs joined with spaces.
    QStringList shownLines(int width) const;

    /// The longest time left that is shown, in seconds (9999 days): a reset date beyond it reads
    /// as this, and a past one or one that is not a number as 0.
    static constexpr std::int64_t kMaxSeconds = 9999LL * 86400;
    /// The largest percentage shown; a value that is not a number reads as 0.
    static constexpr double kMaxPercentage = 999.0;

    /// Whole seconds from `now` to `resetsAt` (fraction dropped), limited to 0…`kMaxSeconds`.
    static std::int64_t secondsUntil(double resetsAt, double now);
    /// "in 5m", "in 2h 5m", "in 3d 4h".
    static QString remaining(double resetsAt, double now);
    /// "5m", "2h5m", "3d4h".
    static QString shortRemaining(double resetsAt, double now);
    /// The percentage rounded to a whole number (halves away from zero), limited to
    /// 0…`kMaxPercentage`.
    static int roundedPercentage(double usedPercentage);
    /// Red from 90, orange from 70, green below, decided by the unrounded value.
    static QColor percentageColour(double usedPercentage);
    /// The glyph "❋" when fewer than two providers are shown, else the provider's name.
    static QString providerLabel(const ProviderUsage& usage, std::size_t providerCount);
    /// One line per window: "Claude 5h 42% resets in 2h 5m"; empty without providers.
    static QString helpText(const std::vector<ProviderUsage>& providers, double now);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<ProviderUsage> m_providers;
};

} // namespace corvelle
