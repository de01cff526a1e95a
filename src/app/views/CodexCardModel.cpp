/*
 * Maps the store's step onto the question's items and derives what the card shows and sends for
 * the item shown. `currentPosition` clamps the step; `currentItem` and `stepLabel` build on it, so
 * a step outside the range shows the first or last item. A free-text answer takes the option
 * number one past the item's options.
 */
#include "app/views/CodexCardModel.h"

#include "app/kit/ShownText.h"
#include "app/views/QuestionAnswers.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace corvelle::CodexCardModel
{

std::size_t currentPosition(const CodexPendingQuestion& question, std::int64_t step)
{
    // Without items `last` would be -1, below the clamp's lower bound of 0, so this returns before
    // computing it.
    if (question.items.empty())
        return 0;
    const auto last = static_cast<std::int64_t>(question.items.size()) - 1;
    // With 3 items: step -2 gives 0, step 1 gives 1, step 9 gives 2.
    return static_cast<std::size_t>(std::clamp<std::int64_t>(step, 0, last));
}

const CodexPendingQuestion::Item* currentItem(const CodexPendingQuestion& question, std::int64_t step)
{
    if (question.items.empty())
        return nullptr;
    return &question.items[currentPosition(question, step)];
}

std::optional<QString> stepLabel(const CodexPendingQuestion& question, std::int64_t step)
{
    // A question with a single item shows no step label.
    if (question.items.size() < 2)
        return std::nullopt;
    return QString::fromStdString(QuestionAnswers::stepText(currentPosition(question, step), question.items.size()));
}

QString nothingToAnswer()
{
    return QStringLiteral("This question came without anything to answer here. Answer it in Codex\u2019s terminal.");
}

QString placeholder(const CodexPendingQuestion::Item& item)
{
    return item.options.empty() ? QStringLiteral("Your answer\u2026") : QStringLiteral("Other\u2026");
}

std::optional<FreeText> freeText(const CodexPendingQuestion::Item& item, const QString& typed)
{
    const QString trimmed = typed.trimmed();
    // Text of spaces only counts as empty, so nothing is sent.
    if (trimmed.isEmpty())
        return std::nullopt;
    // With options 0, 1 and 2, free text answers as option 3; the card numbers that row 4.
    return FreeText{static_cast<std::int64_t>(item.options.size()), trimmed.toStdString()};
}

std::optional<QString> hiddenCharactersNote(const CodexPendingQuestion::Item& item)
{
    // The title first, then each option in order, all judged together for one line.
    std::vector<std::string_view> texts{item.title};
    for (const std::string& option : item.options)
        texts.push_back(option);
    return hiddenCharactersLine(texts);
}

} // namespace corvelle::CodexCardModel
