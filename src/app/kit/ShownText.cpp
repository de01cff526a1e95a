#include "app/kit/ShownText.h"

#include "core/base/Text.h"

#include <QByteArray>

namespace corvelle
{

ShownText shownText(std::string_view text)
{
    const std::string_view shown = shownPrefix(text);
    return {QString::fromUtf8(shown.data(), qsizetype(shown.size())), shown.size() < text.size()};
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

} // namespace corvelle
