#pragma once

#include "protocol/openssl/opensslkeys.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace mirel::servertest {

// A throw-away RSA key that signs ID tokens as an identity provider would,
// and publishes itself as a JWK.
class TestIdTokenIssuer
{
public:
    explicit TestIdTokenIssuer(QString keyId, int bits = 2048);

    const QString &keyId() const { return kid; }
    QJsonObject jwk() const;
    QByteArray publicKeyPem() const;
    // "header.payload.signature", RS256 with this key whatever the header says.
    QByteArray sign(const QJsonObject &header, const QJsonObject &claims) const;

    // The signed part of a token, base64url without padding.
    static QByteArray signingInput(const QJsonObject &header, const QJsonObject &claims);
    static QByteArray base64Url(const QByteArray &bytes);

private:
    QString kid;
    protocol::PKey key;
};

} // namespace mirel::servertest
