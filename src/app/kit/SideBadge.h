#pragma once

#include <QWidget>

namespace corvelle
{

/// A capsule with one line of small monospaced text; no interaction. Always takes its ideal
/// size: the text is never cut.
class SideBadge final : public QWidget
{
    Q_OBJECT

public:
    explicit SideBadge(const QString& text, QWidget* parent = nullptr);

    QString text() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};

} // namespace corvelle
