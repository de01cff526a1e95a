// Every view the preview catalogue can build, in every registered state, speaks of this desktop:
// no text a user can read (labels, buttons, tool tips, placeholders, titles, menus, list rows,
// accessible names) names a Mac's parts, its settings pages, its notch or its key glyphs.
#include "Catalog.h"
#include "KitTestSupport.h"
#include "PreviewRenderer.h"
#include "app/kit/PreviewRegistry.h"
#include "app/kit/SymbolMark.h"
#include "support/AppTestSupport.h"
#include "support/ScopedTempDir.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QMetaProperty>
#include <QRegularExpression>
#include <QWidget>

using namespace corvelle;

namespace
{

// The icon font's symbols that draw a Mac keyboard's modifier glyphs.
const QStringList kKeyGlyphs{QStringLiteral("command"), QStringLiteral("option")};

// Properties that hold no reading text.
bool isReadable(const char* name)
{
    static const QStringList skipped{"objectName", "styleSheet", "windowFilePath", "inputMask", "locale"};
    return !skipped.contains(QLatin1String(name));
}

void collect(QObject& object, QStringList& texts)
{
    const QMetaObject* meta = object.metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.metaType().id() != QMetaType::QString || !isReadable(property.name()))
            continue;
        const QString text = property.read(&object).toString();
        if (!text.isEmpty())
            texts << text;
    }
    if (auto* combo = qobject_cast<QComboBox*>(&object))
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
    if (auto* view = qobject_cast<QAbstractItemView*>(&object); view && view->model()) {
        const QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(); ++row)
            for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)})
                texts << model->index(row, 0).data(role).toString();
    }
    // A key symbol drawn from the icon font reads as its glyph.
    if (auto* mark = dynamic_cast<SymbolMark*>(&object); mark && kKeyGlyphs.contains(mark->symbol()))
        texts << mark->symbol() + QStringLiteral(" \u2318");
    if (auto* widget = qobject_cast<QWidget*>(&object))
        for (QAction* action : widget->actions())
            collect(*action, texts);
}

} // namespace

TEST(LinuxWords, NoViewStateNamesAMacsParts)
{
    corvelle::testing::TempHome home;
    corvelle::testing::ScopedTempDir settings("cv-words");
    corvelle::testing::useBuiltBundle();
    PreviewRegistry registry;
    buildCatalog(registry);
    const PreviewRenderer renderer(QString::fromStdString(settings.path().string()));

    // The words and glyphs of another system; "notch" stands for the panel's place there.
    const QRegularExpression macWords(
        QStringLiteral("\\bMacs?\\b|macOS|OS X|\\bDock\\b|menu[- ]?bar|System Settings|System Preferences|Main Display|"
                       "Privacy & Security|Privacy Settings|\\bnotch|Finder|Spotlight|\\bCmd\\b|\\bin points\\b|"
                       "[\u2318\u2325\u2303]"),
        QRegularExpression::CaseInsensitiveOption);

    int states = 0;
    int texts = 0;
    for (const PreviewRegistry::View& view : registry.views()) {
        EXPECT_FALSE(macWords.match(view.description).hasMatch()) << view.name.toStdString();
        for (const PreviewRegistry::State& state : view.states) {
            SCOPED_TRACE((view.name + QLatin1Char('.') + state.name).toStdString());
            QStringList seen;
            QString error;
            const auto image = renderer.render(view, state.fixture, 1, &error, [&](QWidget& widget) {
                collect(widget, seen);
                for (QObject* child : widget.findChildren<QObject*>())
                    collect(*child, seen);
            });
            ASSERT_TRUE(image) << error.toStdString();
            ++states;
            texts += static_cast<int>(seen.size());
            for (const QString& text : seen) {
                const auto match = macWords.match(text);
                EXPECT_FALSE(match.hasMatch())
                    << "\"" << match.captured().toStdString() << "\" in: " << text.toStdString();
            }
        }
    }
    // The walk reached the views: the catalogue has well over a hundred states with text.
    EXPECT_GT(states, 100);
    EXPECT_GT(texts, 1000);
}
