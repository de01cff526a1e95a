#include "app/kit/ShownText.h"

#include "core/base/Text.h"
#include "core/base/VisibleText.h"

#include <QByteArray>
#include <QStringList>

#include <utility>

namespace corvelle
{
namespace
{

constexpr char16_t kRightToLeftIsolate = 0x2067;
constexpr char16_t kPopIsolate = 0x2069;

// The code point at `at` and how many UTF-16 units it takes; a lone surrogate stands for itself.
std::pair<char32_t, qsizetype> codePointAt(const QString& text, qsizetype at)
{
    const QChar unit = text[at];
    if (unit.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate())
        return {QChar::surrogateToUcs4(unit, text[at + 1]), 2};
    return {unit.unicode(), 1};
}

// Letters written right to left, and Arabic digits: the bidirectional algorithm moves them and
// whatever lies between two of them.
bool startsRun(char32_t cp)
{
    const QChar::Direction direction = QChar::direction(cp);
    return direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN;
}

// Marks and joiners take the direction of the letter they sit on.
bool staysInRun(char32_t cp)
{
    const QChar::Direction direction = QChar::direction(cp);
    return direction == QChar::DirNSM || direction == QChar::DirBN;
}

} // namespace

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

QString inRunOrder(const QString& shown, TextFlow flow)
{
    QString out;
    out.reserve(shown.size() + 8);
    bool open = false;
    for (qsizetype at = 0; at < shown.size();) {
        const auto [cp, units] = codePointAt(shown, at);
        if (startsRun(cp) || (open && staysInRun(cp))) {
            if (!open)
                out += QChar(kRightToLeftIsolate);
            open = true;
            out += QStringView(shown).mid(at, units);
            at += units;
            continue;
        }
        if (open && flow == TextFlow::prose && QChar::direction(cp) == QChar::DirWS) {
            // Spaces between two right-to-left words stay inside the phrase; the spaces are
            // looked at again only when the phrase ends before them, so this stays linear.
            qsizetype next = at;
            while (next < shown.size() && QChar::direction(codePointAt(shown, next).first) == QChar::DirWS)
                next += codePointAt(shown, next).second;
            if (next < shown.size() && startsRun(codePointAt(shown, next).first)) {
                out += QStringView(shown).mid(at, next - at);
                at = next;
                continue;
            }
        }
        if (open)
            out += QChar(kPopIsolate);
        open = false;
        out += QStringView(shown).mid(at, units);
        at += units;
    }
    if (open)
        out += QChar(kPopIsolate);
    return out;
}

QString withoutIsolates(QString drawn)
{
    drawn.remove(QChar(kRightToLeftIsolate));
    drawn.remove(QChar(kPopIsolate));
    return drawn;
}

bool holdsRightToLeft(QStringView text)
{
    for (const char32_t cp : text.toUcs4()) {
        if (startsRun(cp))
            return true;
    }
    return false;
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
        notes << QStringLiteral("Characters under very many marks show the first %1, then how many more.")
                     .arg(kShownCodePointsPerCluster - 1);
    if (notes.isEmpty())
        return std::nullopt;
    return notes.join(QLatin1Char(' '));
}

} // namespace corvelle
