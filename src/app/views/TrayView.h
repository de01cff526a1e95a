#pragma once

#include "app/kit/KeyedRows.h"
#include "app/views/TrayLook.h"

#include <QImage>
#include <QPoint>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QStackedLayout;

namespace corvelle
{

class SymbolButton;
class TrayStore;

/// One file of the tray: its preview and name. A click opens the file, a drag carries it out,
/// the corner button (while hovered) takes it off the tray.
class TrayTile final : public QWidget
{
public:
    static constexpr int kPreviewSide = 46;
    static constexpr int kNameWidth = 66;

    TrayTile(const QUrl& url, TrayStore& store, QWidget* parent = nullptr);

    /// Reads a file's picture off the GUI thread; tests put a slow one in place.
    using PreviewReader = std::function<TrayLook::DiskPreview(const QString& path, int side)>;
    /// Replaces the reader (tests); an empty function restores `TrayLook::readPreview`.
    static void setPreviewReader(PreviewReader reader);

    const QUrl& url() const
    {
        return m_url;
    }
    /// Null until the file has been read on the worker.
    const QImage& preview() const
    {
        return m_preview;
    }
    bool previewRead() const
    {
        return m_previewRead;
    }
    bool isHovering() const
    {
        return m_hovering;
    }
    /// The name as drawn, at most two lines.
    QStringList nameLines() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHovering(bool hovering);

    QUrl m_url;
    TrayStore& m_store;
    QImage m_preview;
    bool m_previewRead = false;
    bool m_hovering = false;
    QPoint m_pressedAt;
    bool m_pressed = false;
    SymbolButton* m_remove = nullptr;
};

/// The tray page: a header with the hint and Clear, and a drop zone that shows the files as
/// tiles. Files dropped anywhere on the page join the tray.
class TrayView final : public QWidget
{
public:
    static constexpr int kZoneMinHeight = 92;

    explicit TrayView(TrayStore& store, QWidget* parent = nullptr);

    std::vector<TrayTile*> tiles() const;
    QString hintText() const;
    /// The empty tray's first line, empty when tiles are shown.
    QString dropTitle() const;
    bool isTargeted() const
    {
        return m_targeted;
    }
    bool hasClearButton() const;
    /// Shows the page as it looks while files hover over it (previews).
    void setTargeted(bool targeted);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();
    // The empty zone's height at the page's width: the invitation's line wraps on large text.
    int emptyContentHeight() const;

    TrayStore& m_store;
    bool m_targeted = false;
    QLabel* m_hint = nullptr;
    QWidget* m_clear = nullptr;
    QWidget* m_zone = nullptr;
    QStackedLayout* m_zoneStack = nullptr;
    QWidget* m_emptyContent = nullptr;
    QLabel* m_dropTitle = nullptr;
    QWidget* m_emptySymbol = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_tileBody = nullptr;
    QHBoxLayout* m_tileRow = nullptr;
    KeyedRows<TrayTile> m_tileRows;
    std::vector<TrayTile*> m_order;
};

} // namespace corvelle
