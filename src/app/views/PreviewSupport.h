#pragma once

#include "app/services/EventStore.h"

#include <QString>
#include <QWidget>

namespace corvelle
{

/// The panel's dark surface behind a page in a preview, at the page's own size.
class PageBackdrop : public QWidget
{
public:
    PageBackdrop();
    void host(QWidget* page);

protected:
    void paintEvent(QPaintEvent* event) override;
};

/// A store for a preview that reads and writes only inside `folder` and starts no timers.
EventStore::Options previewStoreOptions(const QString& folder);

} // namespace corvelle
