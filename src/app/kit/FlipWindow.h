#pragma once

#include <QBackingStore>
#include <QImage>
#include <QWindow>

#include <functional>

namespace corvelle
{

/// A small child window that holds a few pictures drawn in advance, side by side in its own
/// backing store, and shows one of them. Showing another is a single transfer to the X server:
/// nothing is drawn, so Qt never waits for the server to finish reading the shared image before
/// drawing over it (the round trip that costs a repainted window two more thread wake-ups per
/// frame). The pointer passes through it to the window below.
class FlipWindow final : public QWindow
{
    Q_OBJECT
public:
    /// Draws one picture; the painter is clipped to it and its top left corner is the origin.
    using Painter = std::function<void(QPainter& painter, int frame)>;

    explicit FlipWindow(QWindow* parent);

    /// Draws `count` pictures of `geometry`'s size with `paint`, places the window at `geometry`
    /// (in the parent's coordinates) and shows picture `frame`.
    void setFrames(const QRect& geometry, int count, const Painter& paint, int frame);
    /// Shows picture `frame` (counted from 0; one past the last is ignored).
    void showFrame(int frame);

    int frame() const
    {
        return m_frame;
    }
    int frameCount() const
    {
        return m_count;
    }
    /// The pictures as drawn, side by side, in device pixels.
    const QImage& frames() const
    {
        return m_frames;
    }

protected:
    void exposeEvent(QExposeEvent* event) override;

private:
    void flushFrame();

    QBackingStore m_store;
    QImage m_frames;
    QSize m_frameSize;
    int m_count = 0;
    int m_frame = 0;
};

} // namespace corvelle
