// The layout check: builds every view state the preview tool knows, in every interface style a
// state does not pin and at text scale 1 and 1.6, and looks at the laid-out widgets for what a
// user would see as a fault: something cut by its window or its parent, text that needs more
// room than it got, siblings drawn over one another, a card off-centre in the expanded panel
// or run into its edges. The same tests run again with the device pixel ratio 2.
#include "Catalog.h"
#include "PreviewRenderer.h"
#include "app/kit/LayoutIntent.h"
#include "app/views/ExpandedContent.h"
#include "app/views/ExpandedLayout.h"
#include "platform/AppLayout.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

using namespace corvelle;

namespace
{

const PreviewRegistry& registry()
{
    static const PreviewRegistry* catalog = [] {
        AppLayout::setExecutableOverride(std::filesystem::path(CORVELLE_MACOS_DIR) / "Corvelle");
        auto* built = new PreviewRegistry;
        buildCatalog(*built);
        return built;
    }();
    return *catalog;
}

std::vector<std::string> viewNames()
{
    std::vector<std::string> names;
    for (const auto& view : registry().views())
        names.push_back(view.name.toStdString());
    return names;
}

QString className(const QWidget* widget)
{
    const char* mangled = typeid(*widget).name();
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && plain ? plain : mangled);
    std::free(plain);
    return name.remove(QStringLiteral("corvelle::")).remove(QStringLiteral("(anonymous namespace)::"));
}

/// The widget as a finding names it: its object name and class, with the chain of classes above
/// it up to the view, and a label's text.
QString describe(const QWidget* widget, const QWidget* root)
{
    QStringList chain;
    for (const QWidget* up = widget->parentWidget(); up && up != root; up = up->parentWidget())
        chain.prepend(className(up));
    const QString name = widget->objectName().isEmpty() ? QStringLiteral("(unnamed)")
                                                        : QLatin1Char('"') + widget->objectName() + QLatin1Char('"');
    QString text;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = QStringLiteral(" «%1»").arg(label->text().left(40));
    return QStringLiteral("%1 %2%3 in %4")
        .arg(name,
             className(widget),
             text,
             chain.isEmpty() ? QStringLiteral("the view") : chain.join(QStringLiteral(" > ")));
}

bool scrolledContent(const QWidget* widget)
{
    const QWidget* parent = widget->parentWidget();
    const auto* area = parent ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
    return area && area->viewport() == parent;
}

bool shown(const QWidget* widget)
{
    return widget->isVisible() && widget->width() > 0 && widget->height() > 0;
}

/// Visible children that lay out or draw (scroll bars and their corner are the scroll area's own).
QList<QWidget*> children(const QWidget* parent)
{
    QList<QWidget*> result;
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!shown(child) || child->isWindow() || qobject_cast<QScrollBar*>(child))
            continue;
        result << child;
    }
    return result;
}

class Checker
{
public:
    Checker(QWidget* root, QString state)
        : m_root(root)
        , m_state(std::move(state))
    {
    }

    QStringList run()
    {
        walk(m_root);
        for (ExpandedContent* panel : m_root->findChildren<ExpandedContent*>())
            if (shown(panel))
                checkPanel(panel);
        return m_findings;
    }

private:
    void report(const QWidget* widget, const QString& what)
    {
        m_findings << QStringLiteral("%1: %2: %3").arg(m_state, describe(widget, m_root), what);
    }

    void walk(QWidget* parent)
    {
        const QList<QWidget*> kids = children(parent);
        for (QWidget* child : kids) {
            checkInside(child, parent);
            checkRoom(child);
            walk(child);
        }
        for (int i = 0; i < kids.size(); ++i)
            for (int j = i + 1; j < kids.size(); ++j)
                checkApart(kids[i], kids[j]);
    }

    // A widget past its parent's edge is cut there (the root is the window).
    void checkInside(const QWidget* child, const QWidget* parent)
    {
        if (scrolledContent(child) || LayoutIntent::has(child, LayoutIntent::kOverhangs))
            return;
        const QRect box = child->geometry();
        const QRect room = parent->rect();
        const int left = room.left() - box.left();
        const int right = box.right() - room.right();
        const int top = room.top() - box.top();
        const int bottom = box.bottom() - room.bottom();
        QStringList sides;
        if (left > 0)
            sides << QStringLiteral("%1 pt past the left").arg(left);
        if (right > 0)
            sides << QStringLiteral("%1 pt past the right").arg(right);
        if (top > 0)
            sides << QStringLiteral("%1 pt past the top").arg(top);
        if (bottom > 0)
            sides << QStringLiteral("%1 pt past the bottom").arg(bottom);
        if (!sides.isEmpty())
            report(child,
                   sides.join(QStringLiteral(", "))
                       + QStringLiteral(" of %1 (%2×%3 at %4,%5 in %6×%7)")
                             .arg(parent == m_root ? QStringLiteral("its window") : className(parent))
                             .arg(box.width())
                             .arg(box.height())
                             .arg(box.x())
                             .arg(box.y())
                             .arg(room.width())
                             .arg(room.height()));
    }

    // Text, or any content, that needs more room than the widget got is cut.
    void checkRoom(const QWidget* widget)
    {
        if (LayoutIntent::has(widget, LayoutIntent::kCuts))
            return;
        const QSize size = widget->size();
        if (const auto* label = qobject_cast<const QLabel*>(widget); label && !label->text().isEmpty()) {
            if (label->wordWrap()) {
                const int need = label->heightForWidth(size.width());
                if (need > size.height())
                    report(widget,
                           QStringLiteral("its wrapped text needs %1 pt of height and has %2")
                               .arg(need)
                               .arg(size.height()));
            } else {
                const QSize need = label->minimumSizeHint();
                if (need.width() > size.width() || need.height() > size.height())
                    report(widget,
                           QStringLiteral("its text needs %1×%2 pt and has %3×%4 (%5 pt cut)")
                               .arg(need.width())
                               .arg(need.height())
                               .arg(size.width())
                               .arg(size.height())
                               .arg(std::max(need.width() - size.width(), need.height() - size.height())));
            }
            return;
        }
        // A scroll area shows what does not fit by scrolling: it may be smaller than its content.
        if (qobject_cast<const QAbstractScrollArea*>(widget))
            return;
        QSize least = widget->minimumSizeHint();
        // Something inside that reaches past its parent on purpose widens the minimum by as much.
        for (const QWidget* inner : widget->findChildren<QWidget*>())
            if (LayoutIntent::has(inner, LayoutIntent::kOverhangs) && inner->isVisibleTo(widget))
                least.setWidth(0);
        // Wrapping content needs at its own width the height it asks for at that width, not the
        // height it would need at its narrowest.
        if (widget->hasHeightForWidth() && least.isValid()) {
            const int need = widget->heightForWidth(size.width());
            least.setHeight(need > 0 ? need : least.height());
        }
        if (least.isValid() && (least.width() > size.width() || least.height() > size.height())) {
            report(widget,
                   QStringLiteral("squeezed below the %1×%2 pt it needs to %3×%4")
                       .arg(least.width())
                       .arg(least.height())
                       .arg(size.width())
                       .arg(size.height()));
            return;
        }
        if (widget->hasHeightForWidth() && !widget->layout()) {
            const int need = widget->heightForWidth(size.width());
            if (need > size.height())
                report(widget,
                       QStringLiteral("needs %1 pt of height at its width and has %2").arg(need).arg(size.height()));
        }
    }

    void checkApart(const QWidget* a, const QWidget* b)
    {
        if (LayoutIntent::has(a, LayoutIntent::kOverlaps) || LayoutIntent::has(b, LayoutIntent::kOverlaps))
            return;
        const QRect both = a->geometry().intersected(b->geometry());
        if (both.width() >= 1 && both.height() >= 1)
            report(a,
                   QStringLiteral("overlaps its sibling %1 by %2×%3 pt")
                       .arg(describe(b, m_root))
                       .arg(both.width())
                       .arg(both.height()));
    }

    // The card or page in the expanded panel: centred, and what it draws kept off the edges.
    void checkPanel(ExpandedContent* panel)
    {
        QWidget* card = panel->content();
        if (!card || !shown(card))
            return;
        const QRect box(card->mapTo(panel, QPoint(0, 0)), card->size());
        const double off = (box.left() + box.width() / 2.0) - panel->width() / 2.0;
        if (std::abs(off) > 1.0)
            report(card,
                   QStringLiteral("is %1 pt off the panel's centre (%2 pt from the left edge, %3 pt from the right)")
                       .arg(off)
                       .arg(box.left())
                       .arg(panel->width() - box.right() - 1));
        const int inset = ExpandedLayout::kContentInset;
        for (QWidget* leaf : card->findChildren<QWidget*>()) {
            if (!leaf->isVisibleTo(panel) || leaf->width() <= 0 || !children(leaf).isEmpty()
                || LayoutIntent::has(leaf, LayoutIntent::kFullWidth))
                continue;
            QRect at(leaf->mapTo(panel, QPoint(0, 0)), leaf->size());
            // A label draws its text where its alignment puts it, not across its whole width.
            if (const auto* label = qobject_cast<const QLabel*>(leaf); label && !label->wordWrap()) {
                const QRect inside = label->contentsRect();
                const QSize text = label->fontMetrics().size(0, label->text());
                const QRect drawn = QStyle::alignedRect(
                    label->layoutDirection(), label->alignment(), text.boundedTo(inside.size()), inside);
                at = QRect(label->mapTo(panel, drawn.topLeft()), drawn.size());
            }
            // Measured where it shows: what a scroll area hides, or a parent clips, does not count.
            QRect seen = at;
            for (const QWidget* up = leaf->parentWidget(); up && up != panel; up = up->parentWidget())
                seen &= QRect(up->mapTo(panel, QPoint(0, 0)), up->size());
            seen &= QRect(QPoint(0, 0), panel->size());
            if (seen.isEmpty())
                continue;
            QStringList sides;
            if (seen.left() < inset)
                sides << QStringLiteral("%1 pt from the left edge").arg(seen.left());
            if (panel->width() - 1 - seen.right() < inset)
                sides << QStringLiteral("%1 pt from the right edge").arg(panel->width() - 1 - seen.right());
            if (panel->height() - 1 - seen.bottom() < ExpandedLayout::kContentBottomInset)
                sides << QStringLiteral("%1 pt from the bottom edge").arg(panel->height() - 1 - seen.bottom());
            if (!sides.isEmpty())
                report(leaf,
                       sides.join(QStringLiteral(", "))
                           + QStringLiteral(" of the panel, inside its %1 pt inset").arg(inset));
        }
    }

    QWidget* m_root;
    QString m_state;
    QStringList m_findings;
};

class LayoutCheck : public ::testing::TestWithParam<std::string>
{
protected:
    static void SetUpTestSuite()
    {
        s_settings = new corvelle::testing::ScopedTempDir("cv-layout");
        // As the preview tool does: no view reads the user's agents, hosts or settings.
        const QByteArray home = QByteArray::fromStdString(s_settings->path().string());
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", home);
    }
    static void TearDownTestSuite()
    {
        delete s_settings;
        s_settings = nullptr;
    }
    static corvelle::testing::ScopedTempDir* s_settings;
};

corvelle::testing::ScopedTempDir* LayoutCheck::s_settings = nullptr;

QJsonObject withSettings(QJsonObject fixture, const QString& style, double textScale)
{
    QJsonObject settings = fixture.value(QStringLiteral("settings")).toObject();
    if (!style.isEmpty())
        settings.insert(QStringLiteral("interfaceStyle"), style);
    if (!settings.contains(QStringLiteral("contentScale")))
        settings.insert(QStringLiteral("contentScale"), textScale);
    fixture.insert(QStringLiteral("settings"), settings);
    return fixture;
}

} // namespace

TEST_P(LayoutCheck, NothingCutOverlappingOrOffCentre)
{
    const PreviewRegistry::View* view = registry().view(QString::fromStdString(GetParam()));
    ASSERT_NE(view, nullptr);
    const PreviewRenderer renderer(QString::fromStdString(s_settings->path().string()));
    const double ratio = qApp->devicePixelRatio();
    QStringList findings;
    int built = 0;
    for (const auto& state : view->states) {
        const bool pinned =
            state.fixture.value(QStringLiteral("settings")).toObject().contains(QStringLiteral("interfaceStyle"));
        const QStringList styles = pinned ? QStringList{QString()}
                                          : QStringList{QStringLiteral("classic"),
                                                        QStringLiteral("focus"),
                                                        QStringLiteral("aurora"),
                                                        QStringLiteral("studio")};
        for (const QString& style : styles) {
            for (const double textScale : {1.0, 1.6}) {
                const QJsonObject fixture = withSettings(state.fixture, style, textScale);
                const QString name =
                    QStringLiteral("%1 --state %2 (%3text scale %4, scale %5)")
                        .arg(view->name, state.name, style.isEmpty() ? QString() : style + QStringLiteral(", "))
                        .arg(textScale)
                        .arg(ratio);
                QString error;
                std::unique_ptr<QWidget> widget = renderer.build(*view, fixture, &error);
                ASSERT_TRUE(widget) << name.toStdString() << ": " << error.toStdString();
                ++built;
                findings << Checker(widget.get(), name).run();
                widget->hide();
            }
        }
    }
    EXPECT_GT(built, 0);
    findings.removeDuplicates();
    EXPECT_TRUE(findings.isEmpty()) << findings.size() << " layout faults:\n" << findings.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Views,
                         LayoutCheck,
                         ::testing::ValuesIn(viewNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });
