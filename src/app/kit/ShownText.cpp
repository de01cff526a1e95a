#include "app/kit/ShownText.h"

#include "core/base/Text.h"
#include "core/base/VisibleText.h"

#include <QByteArray>
#include <QStringList>

namespace corvelle
{

ShownText shownText(std::string_view text)
{
    const std::string_view shown = shownPrefix(text);
    // Marks are longer than what they stand for: the bound holds for what is drawn, too.
    const std::string visible = visibleText(shown).text;
    const std::string_view drawn = shownPrefix(visible);
    return {QString::fromUtf8(drawn.data(), qsizetype(drawn.size())),
            shown.size() < text.size() || drawn.size() < visible.size()};
}

ShownText shownText(const QString& text)
{
    // Each UTF-16 unit is at least one byte of UTF-8, so this many units hold all that is shown.
    const QByteArray head = text.left(qsizetype(kShownBytes)).toUtf8();
    const ShownText shown = shownText(std::string_view(head.constData(), std::size_t(head.size())));
    return {shown.text, shown.cut || text.size() > qsizetype(kShownBytes)};
}

QString shownLine(std::string_view text)
{
    ShownText shown = shownText(text);
    return shown.cut ? shown.text + QStringLiteral("\u2026") : shown.text;
}

QString shownLine(const QString& text)
{
    ShownText shown = shownText(text);
    return shown.cut ? shown.text + QStringLiteral("\u2026") : shown.text;
}

std::optional<QString> hiddenCharactersLine(const std::vector<std::string_view>& texts)
{
    bool marked = false;
    bool thinned = false;
    for (const std::string_view text : texts) {
        const VisibleText visible = visibleText(text);
        marked = marked || visible.marked;
        thinned = thinned || visible.thinned;
    }
    QStringList notes;
    if (marked)
        notes << QStringLiteral(
            "This request holds hidden or control characters: each is shown as \u27E8U+\u2026\u27E9.");
    if (thinned)
        notes << QStringLiteral("Characters under very many marks show only the first of them.");
    if (notes.isEmpty())
        return std::nullopt;
    return notes.join(QLatin1Char(' '));
}

} // namespace corvelle
