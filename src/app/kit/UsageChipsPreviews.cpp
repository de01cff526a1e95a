#include "app/kit/UsageChipsPreviews.h"

#include "app/kit/PreviewRegistry.h"
#include "app/kit/UsageChips.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QJsonArray>

#include <memory>
#include <optional>

namespace corvelle
{
namespace
{

// The fixture: "providers", a list of {"provider", "windows": [{"label", "used", "resetsIn"}]},
// "resetsIn" in seconds from the moment the view is built (absent: no reset date).
std::vector<ProviderUsage> providersOf(const QJsonObject& fixture)
{
    // Half a second of slack: a time built now still reads the same when painted a moment later.
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 + 0.5;
    std::vector<ProviderUsage> providers;
    for (const auto& entry : fixture.value(QStringLiteral("providers")).toArray()) {
        const QJsonObject object = entry.toObject();
        ProviderUsage usage{object.value(QStringLiteral("provider")).toString().toStdString(), {}};
        for (const auto& item : object.value(QStringLiteral("windows")).toArray()) {
            const QJsonObject window = item.toObject();
            ProviderUsage::Window parsed{window.value(QStringLiteral("label")).toString().toStdString(),
                                         window.value(QStringLiteral("used")).toDouble(),
                                         std::nullopt};
            if (window.contains(QStringLiteral("resetsIn")))
                parsed.resetsAt = now + window.value(QStringLiteral("resetsIn")).toDouble();
            usage.windows.push_back(std::move(parsed));
        }
        providers.push_back(std::move(usage));
    }
    return providers;
}

// The chips on the panel's black, with some room around them, centred vertically.
std::unique_ptr<QWidget> chipsOnPanel(const QJsonObject& fixture)
{
    auto frame = std::make_unique<QWidget>();
    frame->setAutoFillBackground(true);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, Qt::black);
    frame->setPalette(palette);
    auto* layout = new QHBoxLayout(frame.get());
    layout->setContentsMargins(14, 10, 14, 10);
    layout->addWidget(new UsageChips(providersOf(fixture), frame.get()));
    return frame;
}

QJsonObject window(const char* label, double used, std::optional<double> resetsIn)
{
    QJsonObject object{{QStringLiteral("label"), label}, {QStringLiteral("used"), used}};
    if (resetsIn)
        object.insert(QStringLiteral("resetsIn"), *resetsIn);
    return object;
}

QJsonObject provider(const char* name, QJsonArray windows)
{
    return {{QStringLiteral("provider"), name}, {QStringLiteral("windows"), windows}};
}

// A band as tall as the expanded panel's header area, the chips centred in it.
QJsonObject fixtureOf(QJsonArray providers)
{
    return {{QStringLiteral("providers"), providers}, {QStringLiteral("height"), 100}};
}

} // namespace

void registerUsageChipsPreviews(PreviewRegistry& registry)
{
    const QString view = QStringLiteral("usage-chips");
    registry.addView(view, QStringLiteral("rate-limit usage chips of the panel header"), chipsOnPanel);
    registry.addState(view,
                      QStringLiteral("one-provider"),
                      fixtureOf({provider(
                          "Claude", {window("5h", 42.4, 2 * 3600 + 5 * 60), window("7d", 18, 3 * 86400 + 4 * 3600)})}));
    registry.addState(
        view,
        QStringLiteral("two-providers"),
        fixtureOf({provider("Claude", {window("5h", 64, 3600 + 12 * 60), window("7d", 35, 5 * 86400)}),
                   provider("Codex", {window("5h", 12, 4 * 3600), window("7d", 81, 2 * 86400 + 7 * 3600)})}));
    registry.addState(
        view,
        QStringLiteral("colour-bands"),
        fixtureOf({provider(
            "Claude", {window("5h", 69.99, 45 * 60), window("7d", 89.6, 86400), window("now", 90, std::nullopt)})}));
    registry.addState(
        view,
        QStringLiteral("reset-times"),
        fixtureOf({provider("Codex", {window("5h", 3, 59), window("7d", 55, -600), window("30d", 20, std::nullopt)}),
                   provider("Claude", {window("5h", 97, 3600)})}));
}

} // namespace corvelle
