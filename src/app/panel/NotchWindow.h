#pragma once

#include <QWidget>

#include <functional>

namespace corvelle
{

/// The panel's top-level window: frameless, above other windows, shown without taking the
/// keyboard, black with rounded lower corners. It reports the pointer entering and leaving, the
/// keyboard leaving it, and drags over it or any of its views. It does not take the keyboard when
/// clicked; the shortcut monitor lends it the keyboard while the user types in a text field. The
/// window manager cannot close it: its close folds the panel up as a lost keyboard does.
class NotchWindow final : public QWidget
{
    Q_OBJECT
public:
    explicit NotchWindow(QWidget* parent = nullptr);
    ~NotchWindow() override;

    /// Radius of the lower corners.
    void setCornerRadius(int radius);

    std::function<void(bool inside)> onHover;
    std::function<void()> onDeactivated;
    /// The window manager asked to close the window (Alt+F4, a pager's close).
    std::function<void()> onCloseRequested;
    std::function<void(QPointF globalPosition, bool carriesFiles)> onDragMoved;
    std::function<void()> onDragEnded;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int m_cornerRadius = 10;
};

} // namespace corvelle
