#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <openssl/evp.h>

#include <optional>

namespace mirel::server {

// A Google ID token (a JWS in compact form) taken apart, and the checks of
// its signature and claims. Nothing here fetches anything: the cheap checks
// of parse() come before any key is looked for.
class GoogleIdToken
{
public:
    static constexpr qsizetype maxBytes = 8 * 1024;
    static constexpr qsizetype maxKeyIdLength = 128;
    // Clocks differ; 60 s either way is allowed on the expiry.
    static constexpr qint64 clockSkewSeconds = 60;
    // A token may claim to be issued this far ahead of the server's clock,
    // the skew included.
    static constexpr qint64 maxIssuedAheadSeconds = 5 * 60;

    struct Account {
        QString email;
        QString subject; // Google's stable id of the account ("sub")
    };

    // The token's form: size, three base64url parts, a header that says
    // RS256 and names a key, a JSON payload. On failure std::nullopt and
    // *refusal says which check failed ("too large", "malformed", "algorithm").
    static std::optional<GoogleIdToken> parse(QByteArrayView token, QString *refusal);

    const QString &keyId() const { return kid; }
    // RSASSA-PKCS1-v1_5 with SHA-256 over "header.payload" as sent.
    bool signatureVerifies(EVP_PKEY *key) const;
    // Issuer, audience, time and e-mail; on failure std::nullopt and
    // *refusal says which ("issuer", "audience", "expired", "issued ahead", "email").
    std::optional<Account> account(const QString &clientId, qint64 nowSeconds, QString *refusal) const;

private:
    QByteArray signingInput;
    QByteArray signature;
    QString kid;
    QJsonObject claims;
};

} // namespace mirel::server
