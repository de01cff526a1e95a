#include "app/kit/LinkFinder.h"

#include <QRegularExpression>

#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

namespace corvelle::LinkFinder
{

namespace
{

// A web address starts with its scheme; it runs to the next white space, quote, backtick or
// angle bracket.
const QRegularExpression& webPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\bhttps?://[^\\s\"'`<>]+"),
                                            QRegularExpression::CaseInsensitiveOption);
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
// commas and the like, and closing brackets that the address did not open. The brackets are
// counted once; the walk back from the end then only moves the counts.
QString trimTrailing(QString candidate)
{
    static const QString kSentence = QStringLiteral(".,;:!?*_~");
    qsizetype opened[3] = {};
    qsizetype closed[3] = {};
    const auto bracket = [](QChar c, bool closing) {
        const char16_t u = c.unicode();
        if (u == (closing ? u')' : u'('))
            return 0;
        if (u == (closing ? u']' : u'['))
            return 1;
        if (u == (closing ? u'}' : u'{'))
            return 2;
        return -1;
    };
    for (const QChar c : std::as_const(candidate)) {
        if (const int kind = bracket(c, false); kind >= 0)
            ++opened[kind];
        else if (const int shut = bracket(c, true); shut >= 0)
            ++closed[shut];
    }
    qsizetype end = candidate.size();
    while (end > 0) {
        const QChar last = candidate[end - 1];
        if (kSentence.contains(last)) {
            --end;
            continue;
        }
        const int kind = bracket(last, true);
        if (kind >= 0 && opened[kind] < closed[kind]) {
            --closed[kind];
            --end;
            continue;
        }
        break;
    }
    candidate.truncate(end);
    return candidate;
}

// A path that a file URL would misread (a leading "//" becomes the URL's host) or that the file
// system would read only in part (it stops at a NUL).
bool misreadPath(const QString& path)
{
    return path.startsWith(QStringLiteral("//")) || path.contains(QChar(0));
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
    // Each distinct candidate is parsed, and each path checked on disk, once.
    std::set<QString> tried;
    auto take = [&](const QUrl& url) {
        if (taken.insert(url.toString(QUrl::FullyEncoded)).second)
            result.push_back(url);
        return int(result.size()) >= max;
    };

    for (auto it = webPattern().globalMatch(*text); it.hasNext();) {
        const QString candidate = it.next().captured(0);
        if (candidate.size() > kMaxLinkLength || candidate.contains(QChar(0)))
            continue;
        QString trimmed = trimTrailing(candidate);
        if (!tried.insert(trimmed).second)
            continue;
        const QUrl url(trimmed, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || url.host().isEmpty()
            || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")))
            continue;
        if (take(url))
            return result;
    }
    for (auto it = pathPattern().globalMatch(*text); it.hasNext();) {
        const QString path = it.next().captured(1);
        if (path.size() > kMaxLinkLength || misreadPath(path) || !tried.insert(path).second || !existsAt(path))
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
