/*
 * Shows a terminal application's icon in a fixed 16-pixel square, or a SideBadge with the
 * terminal's name when no icon is found. A terminal name maps through a static table to candidate
 * desktop-file ids, which are looked up in order in the shared AppCatalog. Icons that are found
 * are kept in a process-wide map keyed by name, so later widgets skip the catalog; clearCache
 * empties that map. The constructor resolves the icon once, and sizeHint and paintEvent both
 * branch on whether it is null.
 */
#include "app/kit/TerminalIcon.h"

#include "app/kit/PlainText.h"
#include "app/kit/SideBadge.h"
#include "platform/AppCatalog.h"

#include <QHBoxLayout>
#include <QPainter>

#include <map>

namespace corvelle
{

namespace
{

// Edge in logical pixels, used alike for the fixed size, the size hint and the drawn rectangle.
constexpr int kSide = 16;

// Terminal names as session detection gives them, to the desktop-file ids their packages
// install, most common first.
const std::map<QString, QStringList>& idTable()
{
    // Built on first call; std::map compares keys exactly, so "kitty" finds its ids while "Kitty"
    // finds none.
    static const std::map<QString, QStringList> table{
        {QStringLiteral("Ghostty"), {QStringLiteral("com.mitchellh.ghostty")}},
        {QStringLiteral("iTerm"), {QStringLiteral("com.googlecode.iterm2")}},
        {QStringLiteral("Terminal"), {QStringLiteral("org.gnome.Terminal"), QStringLiteral("org.gnome.Console")}},
        {QStringLiteral("Warp"), {QStringLiteral("dev.warp.Warp-Stable"), QStringLiteral("dev.warp.Warp")}},
        {QStringLiteral("kitty"), {QStringLiteral("kitty")}},
        {QStringLiteral("Alacritty"), {QStringLiteral("Alacritty"), QStringLiteral("org.alacritty.Alacritty")}},
        {QStringLiteral("WezTerm"), {QStringLiteral("org.wezfurlong.wezterm")}},
        {QStringLiteral("VS Code"), {QStringLiteral("code"), QStringLiteral("com.visualstudio.code")}},
        {QStringLiteral("xterm"), {QStringLiteral("debian-xterm"), QStringLiteral("xterm")}},
    };
    return table;
}

std::map<QString, QIcon>& cache()
{
    // Holds only non-null icons, so a name that missed is looked up in the catalog again on its
    // next call.
    static std::map<QString, QIcon> icons;
    return icons;
}

} // namespace

QStringList TerminalIcon::applicationIds(const QString& terminal)
{
    const auto& table = idTable();
    auto found = table.find(terminal);
    return found == table.end() ? QStringList() : found->second;
}

QIcon TerminalIcon::icon(const QString& terminal)
{
    auto& icons = cache();
    if (auto cached = icons.find(terminal); cached != icons.end())
        return cached->second;
    const AppCatalog& catalog = AppCatalog::shared();
    for (const QString& id : applicationIds(terminal)) {
        auto entry = catalog.application(id);
        if (!entry)
            continue;
        // The first installed application decides, even when its icon is missing.
        QIcon found = catalog.icon(*entry);
        // The first installed id decides: a null icon is returned but not stored, and the ids
        // after it are not tried.
        if (!found.isNull())
            icons.emplace(terminal, found);
        return found;
    }
    // Unknown name or no installed id: a null icon, which makes the constructor fall back to the
    // badge.
    return {};
}

void TerminalIcon::clearCache()
{
    cache().clear();
}

TerminalIcon::TerminalIcon(const QString& terminal, QWidget* parent)
    : QWidget(parent)
    , m_icon(icon(terminal))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (!m_icon.isNull()) {
        setToolTip(plainToolTip(terminal));
        setFixedSize(kSide, kSide);
        return;
    }
    // Without an icon the badge fills a margin-less layout, so the widget's size follows the
    // badge's.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new SideBadge(terminal, this));
}

bool TerminalIcon::hasIcon() const
{
    return !m_icon.isNull();
}

QSize TerminalIcon::sizeHint() const
{
    if (hasIcon())
        return {kSide, kSide};
    // The badge case, where the layout's hint is the badge's.
    return QWidget::sizeHint();
}

void TerminalIcon::paintEvent(QPaintEvent*)
{
    if (m_icon.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double ratio = devicePixelRatioF();
    // Asks for device pixels, so at a ratio of 2 the 16 × 16 rect is filled from a 32 × 32 pixmap
    // and stays sharp.
    QPixmap pixmap = m_icon.pixmap(QSize(kSide, kSide), ratio);
    painter.drawPixmap(QRect(0, 0, kSide, kSide), pixmap);
}

} // namespace corvelle
