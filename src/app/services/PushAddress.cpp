/*
 * Works out where push notices go: base checks an override from the environment or falls back to
 * the default host, and host reduces that address to what the settings show.
 */
#include "app/services/PushAddress.h"

#include <QHostAddress>
#include <QUrl>

#include <cstdlib>

namespace corvelle::PushAddress
{

namespace
{

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace

std::optional<QString> base()
{
    const char* override = std::getenv("CORVELLE_PUSH_BASE");
    if (!override || !*override)
        return QStringLiteral("https://") + kDefaultHost + QLatin1Char('/');
    const QUrl url(QString::fromUtf8(override), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    const bool accepted =
        url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() && !url.hasQuery() && !url.hasFragment()
        && (scheme == QLatin1String("https") || (scheme == QLatin1String("http") && isLoopbackHost(url.host())));
    if (!accepted)
        return std::nullopt;
    QString address = url.toString(QUrl::FullyEncoded);
    if (!address.endsWith(QLatin1Char('/')))
        address += QLatin1Char('/');
    return address;
}

QString host()
{
    const auto address = base();
    if (!address)
        return kDefaultHost;
    const QUrl url(*address);
    return url.port() > 0 ? url.host() + QLatin1Char(':') + QString::number(url.port()) : url.host();
}

} // namespace corvelle::PushAddress
