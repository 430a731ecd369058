/*
 * Turns a PEM certificate chain and a PEM private key into the TLS configuration used for accepted
 * connections. load reads both files through readPem, which caps their size, then parses the chain
 * and passes the key to parseKey. Any failure returns no configuration and leaves a message in
 * errorText, which must therefore not be null.
 */
#include "tlsfiles.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

namespace mirel::server {
namespace {

// PEM files of a certificate chain or a key are a few kilobytes.
constexpr qint64 maxPemBytes = 1024 * 1024;

std::optional<QByteArray> readPem(const QString &path, QString *errorText)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *errorText = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // The size is checked only after the open succeeds, so a missing file reports the open error
    // and not the size.
    if (file.size() > maxPemBytes) {
        *errorText = QStringLiteral("%1 is larger than a PEM file can be.").arg(path);
        return std::nullopt;
    }
    return file.readAll();
}

QSslKey parseKey(const QByteArray &pem)
{
    // EC is tried first, then RSA; the first algorithm that yields a non-null key is returned, and
    // a null key comes back when neither does.
    for (const QSsl::KeyAlgorithm algorithm : {QSsl::Ec, QSsl::Rsa}) {
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            return key;
    }
    return {};
}

} // namespace

std::optional<QSslConfiguration> TlsFiles::load(const QString &certificatePath, const QString &keyPath,
                                                QString *errorText)
{
    const auto certificatePem = readPem(certificatePath, errorText);
    if (!certificatePem)
        return std::nullopt;
    const auto keyPem = readPem(keyPath, errorText);
    if (!keyPem)
        return std::nullopt;
    const QList<QSslCertificate> chain = QSslCertificate::fromData(*certificatePem, QSsl::Pem);
    if (chain.isEmpty()) {
        *errorText = QStringLiteral("%1 holds no PEM certificate.").arg(certificatePath);
        return std::nullopt;
    }
    const QSslKey key = parseKey(*keyPem);
    if (key.isNull()) {
        *errorText = QStringLiteral("%1 holds no PEM private key (EC or RSA, unencrypted).").arg(keyPath);
        return std::nullopt;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificateChain(chain);
    configuration.setPrivateKey(key);
    // Clients are not asked for a certificate, and TLS 1.2 is the lowest version offered.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    return configuration;
}

} // namespace mirel::server
