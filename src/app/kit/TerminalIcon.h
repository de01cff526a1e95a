#pragma once

#include <QIcon>
#include <QStringList>
#include <QWidget>

namespace corvelle
{

/// A terminal application's icon at 16 × 16 with its name as tooltip, or a `SideBadge` with the
/// name when no icon is found. Icons come from the shared `AppCatalog`.
class TerminalIcon final : public QWidget
{
public:
    explicit TerminalIcon(const QString& terminal, QWidget* parent = nullptr);

    /// Whether the icon was found (otherwise the badge is shown).
    bool hasIcon() const;
    QSize sizeHint() const override;

    /// The application ids tried for a terminal name, in order; empty for a name that is not a
    /// key (keys match exactly).
    static QStringList applicationIds(const QString& terminal);
    /// The icon for a terminal name: cached after the first success for the life of the
    /// process; a miss is not cached, so an application installed later is found. GUI thread.
    static QIcon icon(const QString& terminal);
    /// Forgets every cached icon (for tests).
    static void clearCache();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_icon;
};

} // namespace corvelle
