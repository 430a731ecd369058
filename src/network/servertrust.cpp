/*
 * Reads a PEM bundle from disk and merges its certificates into the process-wide default TLS
 * configuration, which later sockets and requests pick up when they copy that default. Every
 * failed check returns false with a reason before anything global changes.
 */
#include "network/servertrust.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace mirel::network {
namespace {

// A bundle of a few hundred authorities is well under this.
constexpr qint64 maxBundleBytes = 4 * 1024 * 1024;

} // namespace

bool ServerTrust::addAuthorities(const QString &caFile, QString *errorText)
{
    QFile file(caFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *errorText = file.errorString();
        return false;
    }
    // The size check runs before readAll, so an oversized file is refused without being loaded
    // into memory.
    if (file.size() > maxBundleBytes) {
        *errorText = QStringLiteral("The file is larger than a certificate bundle can be.");
        return false;
    }
    const QList<QSslCertificate> authorities = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    if (authorities.isEmpty()) {
        *errorText = QStringLiteral("The file holds no PEM certificate.");
        return false;
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> known = configuration.caCertificates();
    // Authorities already in the default list are skipped, so adding the same file twice leaves
    // one copy of each.
    for (const QSslCertificate &authority : authorities) {
        if (!known.contains(authority))
            configuration.addCaCertificate(authority);
    }
    // Only configurations copied after this point see the new authorities; a socket that copied
    // the default earlier keeps its old list.
    QSslConfiguration::setDefaultConfiguration(configuration);
    return true;
}

} // namespace mirel::network
