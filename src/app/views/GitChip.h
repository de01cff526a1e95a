#pragma once

#include <QString>
#include <QWidget>

#include <optional>

namespace corvelle
{

/// A session's git branch in a capsule, with an amber dot when the work tree has changes.
/// Without a branch it is hidden and takes no space.
class GitChip final : public QWidget
{
public:
    GitChip(const std::optional<QString>& branch, bool dirty, QWidget* parent = nullptr);

    void setBranch(const std::optional<QString>& branch, bool dirty);
    /// "⎇ <branch>", as drawn before any cut.
    QString text() const;
    bool dirty() const
    {
        return m_dirty;
    }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    /// The widest a branch name may draw before it is cut at its tail.
    static constexpr int kMaxTextWidth = 180;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QString> m_branch;
    bool m_dirty = false;
};

} // namespace corvelle
