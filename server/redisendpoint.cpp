#include "redisendpoint.h"

#include <QUrl>

namespace mirel::server {
namespace {

// Why the URL is not one the broker can use; empty when it is.
QString problemWith(const QUrl &url, const QString &text)
{
    // Not QUrl's own text: it repeats the URL, password and all.
    if (!url.isValid())
        return QStringLiteral("it is malformed (a host or port that cannot be)");
    if (url.scheme() != QLatin1String("redis"))
        return QStringLiteral("the scheme must be redis:// (TLS is not supported)");
    if (!url.userInfo().isEmpty())
        return QStringLiteral("user names and passwords are not supported");
    if (url.host().isEmpty())
        return QStringLiteral("the host is missing");
    if (!url.path().isEmpty() && url.path() != QLatin1String("/"))
        return QStringLiteral("a database number or path is not supported");
    if (url.hasQuery() || url.hasFragment())
        return QStringLiteral("a query or fragment is not supported");
    // QUrl takes "host:" as no port at all; a colon promises one.
    if (url.port() == 0 || (url.port() < 0 && text.trimmed().endsWith(QLatin1Char(':'))))
        return QStringLiteral("the port must be 1 to 65535");
    return {};
}

} // namespace

QString RedisEndpoint::toString() const
{
    return host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(host).arg(port)
                                           : QStringLiteral("%1:%2").arg(host).arg(port);
}

std::optional<RedisEndpoint> RedisEndpoint::parse(const QString &text, QString *error)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString problem = problemWith(url, text);
    if (!problem.isEmpty()) {
        if (error)
            *error = QStringLiteral("The broker URL must look like redis://host:port: %1.").arg(problem);
        return std::nullopt;
    }
    return RedisEndpoint{url.host(), quint16(url.port(defaultPort))};
}

} // namespace mirel::server
