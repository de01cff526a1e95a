#pragma once

#include "app/settings/Pane.h"
#include "app/settings/PaneServices.h"

#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <map>
#include <optional>

class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

namespace corvelle
{

class PaneHeader;
class QtScheduler;

/// The settings window's content, 760 × 600 (taller when large text needs it, and no larger than
/// the screen it opens on): the sidebar of
/// the ten panes in their three groups, and the selected pane under its header in a scrolling
/// column. Selecting a pane builds it
/// afresh from the stored settings; the previous pane and its state end.
class SettingsRoot final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 760;
    static constexpr int kHeight = 600;
    static constexpr int kSidebarWidth = 208;

    explicit SettingsRoot(PaneServices services, QWidget* parent = nullptr);
    ~SettingsRoot() override;

    /// What the panes are built with.
    const PaneServices& services() const
    {
        return m_services;
    }
    Pane selected() const
    {
        return m_selected;
    }
    /// Shows `pane`, rebuilt from the stored settings.
    void select(Pane pane);

    /// Makes the window no larger than the screen area `available` leaves it (a short screen):
    /// the sidebar and the pane scroll what no longer fits.
    void fitTo(const QRect& available);

    /// What the cue at a cut bottom edge says: how many of the `hidden` things (`one`, `many`)
    /// lie below it, or that more follows when only part of one is cut.
    static QString wordsBelow(int hidden, const QString& one, const QString& many);

    /// The sidebar's button for `pane`.
    QAbstractButton* sidebarButton(Pane pane) const;
    QSize sizeHint() const override;

private:
    /// Builds the sidebar and the pane's column at the present text size, and takes the size
    /// they need (no larger than the screen area it was fitted to).
    void build();
    /// Builds the window again at a new text size, on the pane it shows.
    void rebuild();
    /// Holds the page rebuilt at a new size at `place` (a share of how far it scrolls) while its
    /// parts take their places.
    void keepPlace(double place);
    QWidget* buildSidebar();
    void addGroup(QVBoxLayout* sidebar, const std::vector<Pane>& panes);

    PaneServices m_services;
    QtScheduler* m_clock = nullptr;
    Pane m_selected = Pane::general;
    std::map<Pane, QAbstractButton*> m_buttons;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;
    PaneHeader* m_header = nullptr;
    QWidget* m_content = nullptr;
    /// The window's size: `kWidth` × `kHeight`, or what the sidebar needs at a large text scale.
    QSize m_size{kWidth, kHeight};
    /// The screen area `fitTo` was last given, which a rebuild fits to again.
    std::optional<QRect> m_available;
    /// Ends the hold of `keepPlace` when deleted.
    QPointer<QObject> m_placeHold;
};

} // namespace corvelle
