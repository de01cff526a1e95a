#pragma once

#include <QWidget>

namespace corvelle
{

/// A key-cap label: its text in monospaced semibold 11 under the text scale, on a faint rounded
/// plate; dimmer when `muted` ("Recording…", "unassigned").
class KeyCap final : public QWidget
{
    Q_OBJECT
public:
    KeyCap(QString text, bool muted, QWidget* parent = nullptr);

    void set(QString text, bool muted);
    const QString& text() const
    {
        return m_text;
    }
    bool muted() const
    {
        return m_muted;
    }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont capFont() const;

    QString m_text;
    bool m_muted;
};

} // namespace corvelle
