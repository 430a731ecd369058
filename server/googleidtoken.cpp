#include "googleidtoken.h"

#include "base64url.h"

#include "protocol/openssl/opensslkeys.h"

#include <QJsonDocument>
#include <QList>

#include <cmath>

namespace mirel::server {
namespace {

std::optional<QJsonObject> jsonObject(QByteArrayView part)
{
    const auto bytes = decodeBase64Url(part);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// A whole number of seconds; std::nullopt for anything else (a string, a
// fraction, a value past the range of a date).
std::optional<qint64> seconds(const QJsonValue &value)
{
    constexpr double limit = 1e13;
    const double number = value.toDouble(std::nan(""));
    if (!value.isDouble() || !std::isfinite(number) || std::abs(number) > limit || number != std::floor(number))
        return std::nullopt;
    return qint64(number);
}

bool isGoogleIssuer(const QJsonValue &issuer)
{
    const QString text = issuer.toString();
    return text == QLatin1String("accounts.google.com") || text == QLatin1String("https://accounts.google.com");
}

} // namespace

std::optional<GoogleIdToken> GoogleIdToken::parse(QByteArrayView token, QString *refusal)
{
    if (token.size() > maxBytes) {
        *refusal = QStringLiteral("too large");
        return std::nullopt;
    }
    *refusal = QStringLiteral("malformed");
    const qsizetype firstDot = token.indexOf('.');
    const qsizetype secondDot = firstDot < 0 ? -1 : token.indexOf('.', firstDot + 1);
    if (secondDot < 0 || token.indexOf('.', secondDot + 1) >= 0)
        return std::nullopt;
    const auto header = jsonObject(token.first(firstDot));
    if (!header)
        return std::nullopt;
    // Only RS256: "none" and HMAC with a public key as its secret are the
    // classic forgeries. A header with "crit" asks for rules this check does not know.
    const QString kid = header->value(QStringLiteral("kid")).toString();
    if (header->value(QStringLiteral("alg")).toString() != QLatin1String("RS256") || kid.isEmpty()
        || kid.size() > maxKeyIdLength || header->contains(QStringLiteral("crit"))) {
        *refusal = QStringLiteral("algorithm");
        return std::nullopt;
    }
    const auto claims = jsonObject(token.sliced(firstDot + 1, secondDot - firstDot - 1));
    const auto signature = decodeBase64Url(token.sliced(secondDot + 1));
    if (!claims || !signature || signature->isEmpty())
        return std::nullopt;
    refusal->clear();
    GoogleIdToken parsed;
    parsed.signingInput = token.first(secondDot).toByteArray();
    parsed.signature = *signature;
    parsed.kid = kid;
    parsed.claims = *claims;
    return parsed;
}

bool GoogleIdToken::signatureVerifies(EVP_PKEY *key) const
{
    // RSA's default padding for a digest signature is PKCS #1 v1.5.
    protocol::MdContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    return context && signature.size() == EVP_PKEY_get_size(key)
           && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) == 1
           && EVP_DigestVerify(context.get(), protocol::bytesOf(signature), size_t(signature.size()),
                               protocol::bytesOf(signingInput), size_t(signingInput.size()))
                  == 1;
}

std::optional<GoogleIdToken::Account> GoogleIdToken::account(const QString &clientId, qint64 nowSeconds,
                                                             QString *refusal) const
{
    const auto fail = [refusal](const char *reason) {
        *refusal = QString::fromLatin1(reason);
        return std::nullopt;
    };
    if (!isGoogleIssuer(claims.value(QStringLiteral("iss"))))
        return fail("issuer");
    // A string only: Google issues one audience, and a list would let a token
    // meant for several clients in.
    const QJsonValue audience = claims.value(QStringLiteral("aud"));
    if (!audience.isString() || audience.toString() != clientId)
        return fail("audience");
    const auto expires = seconds(claims.value(QStringLiteral("exp")));
    if (!expires || *expires + clockSkewSeconds <= nowSeconds)
        return fail("expired");
    const auto issued = seconds(claims.value(QStringLiteral("iat")));
    if (!issued || *issued > nowSeconds + maxIssuedAheadSeconds)
        return fail("issued ahead");
    const QString email = claims.value(QStringLiteral("email")).toString();
    const QString subject = claims.value(QStringLiteral("sub")).toString();
    // Lengths as the accounts themselves allow: 254 for an address, 255 for Google's id.
    if (email.isEmpty() || email.size() > 254 || subject.isEmpty() || subject.size() > 255
        || claims.value(QStringLiteral("email_verified")) != QJsonValue(true))
        return fail("email");
    refusal->clear();
    return Account{email, subject};
}

} // namespace mirel::server
