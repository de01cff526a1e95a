#include "app/kit/LinkFinder.h"

#include <QRegularExpression>

#include <filesystem>
#include <set>
#include <system_error>

namespace corvelle::LinkFinder
{

namespace
{

// A web address starts with its scheme; it runs to the next white space, quote, backtick or
// angle bracket.
const QRegularExpression& webPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\bhttps?://[^\\s\"'`<>]+"), QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// An absolute path at the start of the text or after white space, a quote, a backtick or an
// opening parenthesis, ending in one of the extensions (case-sensitive).
const QRegularExpression& pathPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?<=^|[\\s\"'`(])(/[^\\s\"'`()]+\\.(?:html?|pdf|png|jpe?g|gif|webp|svg))"));
    return pattern;
}

// Drops what reads as the sentence's punctuation rather than the address's: trailing dots,
// commas and the like, and closing brackets that the address did not open.
QString trimTrailing(QString candidate)
{
    static const QString kSentence = QStringLiteral(".,;:!?*_~");
    while (!candidate.isEmpty()) {
        const QChar last = candidate.back();
        if (kSentence.contains(last)) {
            candidate.chop(1);
            continue;
        }
        QChar open;
        if (last == QLatin1Char(')'))
            open = QLatin1Char('(');
        else if (last == QLatin1Char(']'))
            open = QLatin1Char('[');
        else if (last == QLatin1Char('}'))
            open = QLatin1Char('{');
        if (!open.isNull() && candidate.count(open) < candidate.count(last)) {
            candidate.chop(1);
            continue;
        }
        break;
    }
    return candidate;
}

bool existsAt(const QString& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::path(path.toStdString()), error);
}

} // namespace

std::vector<QUrl> links(const std::optional<QString>& text, int max)
{
    std::vector<QUrl> result;
    if (!text || text->isEmpty() || max <= 0)
        return result;
    std::set<QString> taken;
    auto take = [&](const QUrl& url) {
        if (taken.insert(url.toString(QUrl::FullyEncoded)).second)
            result.push_back(url);
        return int(result.size()) >= max;
    };

    for (auto it = webPattern().globalMatch(*text); it.hasNext();) {
        const QUrl url(trimTrailing(it.next().captured(0)), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
            continue;
        if (take(url))
            return result;
    }
    for (auto it = pathPattern().globalMatch(*text); it.hasNext();) {
        const QString path = it.next().captured(1);
        if (!existsAt(path))
            continue;
        if (take(QUrl::fromLocalFile(path)))
            return result;
    }
    return result;
}

QString label(const QUrl& url)
{
    if (url.isLocalFile())
        return url.fileName();
    QString result = url.host();
    if (result.isEmpty())
        result = url.toString();
    if (url.port() != -1)
        result += QLatin1Char(':') + QString::number(url.port());
    return result;
}

} // namespace corvelle::LinkFinder
