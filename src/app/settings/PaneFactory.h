#pragma once

#include "app/settings/Pane.h"
#include "app/settings/PaneServices.h"

class QWidget;

namespace corvelle
{

/// Builds a pane's content (its cards, without the header) afresh, starting every control from
/// the stored settings. Null for a pane that has no content yet.
QWidget* buildPaneContent(Pane pane, const PaneServices& services, QWidget* parent = nullptr);

} // namespace corvelle
