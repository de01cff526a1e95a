#include "app/views/ContextChipModel.h"

namespace corvelle
{

ContextChipModel ContextChipModel::of(std::int64_t tokens)
{
    constexpr std::int64_t kSmallWindow = 200'000;
    constexpr std::int64_t kLargeWindow = 1'000'000;
    const std::int64_t window = tokens <= kSmallWindow ? kSmallWindow : kLargeWindow;
    // tokens × 100 / window without forming a product that could overflow.
    const std::int64_t percent = tokens / window * 100 + tokens % window * 100 / window;

    ContextChipModel model;
    model.percent = static_cast<int>(percent > 99 ? 100 : percent);
    model.shown = model.percent >= 70;
    model.nearlyFull = model.percent >= 85;
    model.text = QStringLiteral("ctx %1%").arg(model.percent);
    model.help = model.nearlyFull ? QStringLiteral("Context nearly full: consider /compact")
                                  : QStringLiteral("Context window %1% full").arg(model.percent);
    return model;
}

} // namespace corvelle
