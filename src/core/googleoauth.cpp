/*
 * Builds the pieces of a Google sign-in that returns through a loopback listener: endpoint URLs
 * that the environment can override, percent-encoded form bodies, the redirect URI, a reading of
 * the browser's redirect request and the page sent back. The functions share no state, and apart
 * from reading environment variables each one depends only on its arguments. parseLoopbackCallback
 * can be called again on the growing buffer, because it answers Incomplete until a line ending
 * arrives.
 */
#include "core/googleoauth.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QUrlQuery>

namespace mirel::core {

namespace {

// An override that is empty, malformed, has no host or is not http/https is ignored, and the
// default base is used in its place.
QUrl endpoint(const char *overrideVariable, const QString &defaultBase, const QString &path)
{
    QUrl base(qEnvironmentVariable(overrideVariable).trimmed(), QUrl::StrictMode);
    const bool usable = base.isValid() && !base.host().isEmpty()
                        && (base.scheme() == QLatin1String("http") || base.scheme() == QLatin1String("https"));
    if (!usable)
        base = QUrl(defaultBase);
    QString basePath = base.path();
    // Trailing slashes are stripped so the join has exactly one slash: a base path "/g//" plus
    // "/token" gives "/g/token", not "/g///token".
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    base.setPath(basePath + path);
    return base;
}

QString queryValue(const QUrlQuery &query, const char *name)
{
    // FullyDecoded turns percent escapes back into characters, so state and code are compared and
    // returned as plain text.
    return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded).trimmed();
}

} // namespace

QUrl googleAuthorizationEndpoint()
{
    return endpoint("CORVANE_GOOGLE_AUTH_URL", QStringLiteral("https://accounts.google.com"),
                    QStringLiteral("/o/oauth2/v2/auth"));
}

QUrl googleTokenEndpoint()
{
    return endpoint("CORVANE_GOOGLE_TOKEN_URL", QStringLiteral("https://oauth2.googleapis.com"),
                    QStringLiteral("/token"));
}

QUrl googleUserInfoEndpoint()
{
    return endpoint("CORVANE_GOOGLE_USERINFO_URL", QStringLiteral("https://openidconnect.googleapis.com"),
                    QStringLiteral("/v1/userinfo"));
}

QByteArray formEncode(const FormFields &fields)
{
    QByteArrayList pairs;
    // Only unreserved characters stay as they are; a value "a b+c" is sent as "a%20b%2Bc".
    for (const auto &[key, value] : fields)
        pairs << QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    return pairs.join('&');
}

QString loopbackRedirectUri(quint16 port)
{
    return QStringLiteral("http://127.0.0.1:%1/oauth/google").arg(port);
}

QString emailFromIdToken(const QString &idToken)
{
    const QStringList parts = idToken.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    // A token with no dot splits into a single part, so there is no payload to read.
    if (parts.size() < 2)
        return {};
    // Without AbortOnBase64DecodingErrors, padding is optional and stray characters are skipped.
    const QByteArray payload = QByteArray::fromBase64(parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding);
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    if (!document.isObject())
        return {};
    return document.object().value(QStringLiteral("email")).toString().trimmed();
}

LoopbackCallback parseLoopbackCallback(const QByteArray &request, const QString &expectedState)
{
    using Outcome = LoopbackCallback::Outcome;
    // The check looks for any CRLF; until one is buffered, the request line may still be partial.
    if (!request.contains("\r\n"))
        return {Outcome::Incomplete, {}};
    // The line "GET /oauth/google?state=s&code=c HTTP/1.1" splits on spaces, and the second piece
    // is the target.
    const QList<QByteArray> parts = request.split(' ');
    if (parts.size() < 2)
        return {Outcome::Unreadable, {}};
    // The target holds only a path and query, so a fixed scheme and host are prefixed to make a
    // URL whose query can be parsed.
    const QUrlQuery query(QUrl(QStringLiteral("http://127.0.0.1") + QString::fromUtf8(parts.at(1))));
    // State is checked before error and code. An answer for another sign-in, or one that arrives
    // while none is under way, is therefore never read as a cancel or a code.
    if (expectedState.isEmpty() || queryValue(query, "state") != expectedState)
        return {Outcome::ForeignState, {}};
    if (!queryValue(query, "error").isEmpty())
        return {Outcome::Cancelled, {}};
    const QString code = queryValue(query, "code");
    if (code.isEmpty())
        return {Outcome::NoCode, {}};
    return {Outcome::Code, code};
}

QByteArray callbackPageResponse(const QString &title, const QString &message)
{
    // Title and message are HTML-escaped before they are substituted, so markup in them shows as
    // text.
    const QString page = QStringLiteral(
        "<html><head><title>Corvane Sign-in</title></head><body style=\"font-family:Segoe UI,Arial,sans-serif;"
        "background:#f4f7fb;color:#153a70;padding:32px;\"><h2>%1</h2><p>%2</p>"
        "<p>You can return to Corvane now.</p></body></html>");
    // One-pass substitution: a "%2" inside the title stays literal text.
    return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n")
           + page.arg(title.toHtmlEscaped(), message.toHtmlEscaped()).toUtf8();
}

} // namespace mirel::core
