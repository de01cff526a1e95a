#pragma once

#include "app/kit/OutsideText.h"
#include "app/kit/PressFeedbackButton.h"

#include <QColor>
#include <QTimer>
#include <QUrl>

#include <array>

namespace corvelle
{

/// A capsule chip for one link: a blinking pixel globe, the link's label and an arrow. Pressing
/// it opens the link through the shared `UrlOpener`; hovering brightens it.
class LinkChip final : public PressFeedbackButton
{
public:
    explicit LinkChip(const QUrl& url, QWidget* parent = nullptr);

    const QUrl& url() const;
    /// The link's label (a file's or a host's name, `LinkFinder::label`) as drawn.
    const OutsideLine& label() const;
    bool isHovering() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    /// Which of the globe's two frames shows at a time (seconds since 2001): 1 for the second
    /// frame in odd half seconds, 0 otherwise.
    static int globeFrame(double secondsSince2001);
    /// The globe's rows for a frame, "o" filled and "." empty.
    static const std::array<const char*, 5>& globeRows(int frame);

    struct Look
    {
        QColor ink;
        QColor fill;
        QColor border;
    };
    /// The chip's colours, hovered or not.
    static Look look(bool hovering);

protected:
    void paintBackground(QPainter& painter) override;
    void paintContent(QPainter& painter) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QUrl m_url;
    OutsideLine m_label;
    bool m_hovering = false;
    QTimer m_tick;
};

} // namespace corvelle
