/*
 * Maps a token count to the chip's percent, visibility and amber thresholds, label and tooltip.
 */
#include "app/views/ContextChipModel.h"

#include "core/records/ContextWindow.h"

namespace corvelle
{

ContextChipModel ContextChipModel::of(std::int64_t tokens)
{
    const std::int64_t percent = contextWindowPercent(tokens);

    ContextChipModel model;
    // Values above 99 read as 100: 150 shows 100, while 99 stays 99.
    model.percent = static_cast<int>(percent > 99 ? 100 : percent);
    model.shown = model.percent >= 70;
    model.nearlyFull = model.percent >= 85;
    model.text = QStringLiteral("ctx %1%").arg(model.percent);
    model.help = model.nearlyFull ? QStringLiteral("Context nearly full: consider /compact")
                                  : QStringLiteral("Context window %1% full").arg(model.percent);
    return model;
}

} // namespace corvelle
