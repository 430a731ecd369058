/*
 * Signs JSON Web Tokens with a freshly generated RSA key and publishes the public half both as a
 * JWK and as PEM. sign gets its input from signingInput, which joins the base64url compact JSON of
 * header and claims with a dot. It signs those bytes with SHA-256 and this key and appends the
 * base64url signature. A verifier given jwk() or publicKeyPem() can therefore check the token.
 */
#include "testidtokenissuer.h"

#include <QJsonDocument>

#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace mirel::servertest {

// EVP_RSA_gen makes a new key on each construction, so two issuers never share a key.
TestIdTokenIssuer::TestIdTokenIssuer(QString keyId, int bits)
    : kid(std::move(keyId)), key(EVP_RSA_gen(unsigned(bits)), &EVP_PKEY_free)
{
}

QByteArray TestIdTokenIssuer::base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray TestIdTokenIssuer::signingInput(const QJsonObject &header, const QJsonObject &claims)
{
    return base64Url(QJsonDocument(header).toJson(QJsonDocument::Compact)) + '.'
           + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
}

QJsonObject TestIdTokenIssuer::jwk() const
{
    // Reads one RSA parameter as a big-endian byte string of minimal length, which is the form the
    // JWK n and e members use; e.g. the exponent 65537 becomes three bytes and then the text AQAB.
    const auto number = [this](const char *name) {
        BIGNUM *value = nullptr;
        EVP_PKEY_get_bn_param(key.get(), name, &value);
        QByteArray bytes(BN_num_bytes(value), '\0');
        BN_bn2bin(value, reinterpret_cast<unsigned char *>(bytes.data()));
        BN_free(value);
        return QString::fromLatin1(base64Url(bytes));
    };
    return {{QStringLiteral("kty"), QStringLiteral("RSA")},
            {QStringLiteral("use"), QStringLiteral("sig")},
            {QStringLiteral("alg"), QStringLiteral("RS256")},
            {QStringLiteral("kid"), kid},
            {QStringLiteral("n"), number(OSSL_PKEY_PARAM_RSA_N)},
            {QStringLiteral("e"), number(OSSL_PKEY_PARAM_RSA_E)}};
}

QByteArray TestIdTokenIssuer::publicKeyPem() const
{
    // The memory BIO owns the PEM text until BIO_free, so the bytes are copied into the QByteArray
    // before bio is released.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_PUBKEY(bio.get(), key.get());
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QByteArray(data, length);
}

QByteArray TestIdTokenIssuer::sign(const QJsonObject &header, const QJsonObject &claims) const
{
    const QByteArray input = signingInput(header, claims);
    protocol::MdContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    size_t length = 0;
    EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get());
    // The first EVP_DigestSign call, with a null buffer, only reports the largest possible
    // signature length; the second writes the signature and sets length to its real size, which
    // left() then keeps.
    EVP_DigestSign(context.get(), nullptr, &length, protocol::bytesOf(input), size_t(input.size()));
    QByteArray signature(qsizetype(length), '\0');
    EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                   protocol::bytesOf(input), size_t(input.size()));
    return input + '.' + base64Url(signature.left(qsizetype(length)));
}

} // namespace mirel::servertest
