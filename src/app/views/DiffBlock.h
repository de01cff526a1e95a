#pragma once

#include "app/views/ApprovalCardModel.h"

#include <optional>
#include <string>

class QWidget;

namespace corvelle
{

/// The Edit card's diff: a dark glass frame whose header shows the file's symbol, its path cut
/// at the head and the counts of added and removed lines, then the removed and the added lines
/// on tints of their colours, each side cut at the shape's cap with a note of what is left out,
/// and the agent's `description` of the change under them when it gave one.
QWidget*
diffBlock(const ApprovalCardModel::Diff& shape, const std::optional<std::string>& description, QWidget* parent);

} // namespace corvelle
