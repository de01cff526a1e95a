#pragma once

#include "core/codex/CodexPendingQuestion.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace corvelle
{

/// What the Codex question card shows and sends, from the question and the store's step.
namespace CodexCardModel
{

/// The item the card shows: the step's, or the last one for a step past the end; none for a
/// question without items, which the card shows with its header only.
const CodexPendingQuestion::Item* currentItem(const CodexPendingQuestion& question, std::int64_t step);
/// Its position counting from 0 (0 without items).
std::size_t currentPosition(const CodexPendingQuestion& question, std::int64_t step);
/// "<n> of <m>" when the question has two or more items.
std::optional<QString> stepLabel(const CodexPendingQuestion& question, std::int64_t step);
/// What the card says for a question with no item: where to answer it instead.
QString nothingToAnswer();
/// "Other…" beside options, "Your answer…" without.
QString placeholder(const CodexPendingQuestion::Item& item);
/// The free-text answer: the option number one past the last option and the trimmed text;
/// none when the text is empty after trimming.
struct FreeText
{
    std::int64_t option = 0;
    std::string text;
};
std::optional<FreeText> freeText(const CodexPendingQuestion::Item& item, const QString& typed);
/// The card's line about hidden characters in the item's title and options
/// (`hiddenCharactersLine`); none when it draws every character as it is.
std::optional<QString> hiddenCharactersNote(const CodexPendingQuestion::Item& item);

} // namespace CodexCardModel
} // namespace corvelle
