#include "testcertificates.h"

#include <QFile>
#include <QProcess>

namespace mirel::testsupport {
namespace {

// Waits at most 30 s; a timeout, crash or nonzero exit fails and puts the merged output into the
// message. errorText is written without a null check.
bool runOpenSsl(const QString &folder, const QStringList &arguments, QString *errorText)
{
    QProcess openssl;
    openssl.setWorkingDirectory(folder);
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        *errorText = QStringLiteral("openssl %1 failed: %2 %3")
                         .arg(arguments.join(u' '), openssl.errorString(), QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    return true;
}

// A fresh P-256 EC key written without encryption (-nodes), so it loads without a passphrase.
QStringList newKeyArguments(const QString &keyFile)
{
    return {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), keyFile};
}

} // namespace

TestCertificates TestCertificates::create(const QString &folder, QString *errorText)
{
    QFile extensions(folder + QStringLiteral("/server.ext"));
    if (!extensions.open(QIODevice::WriteOnly)
        || extensions.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n") < 0) {
        *errorText = QStringLiteral("Cannot write %1.").arg(extensions.fileName());
        return {};
    }
    // Closed so the data is on disk before openssl reads it.
    extensions.close();
    const QStringList authority = QStringList{QStringLiteral("req"), QStringLiteral("-x509")}
                                  + newKeyArguments(QStringLiteral("ca.key"))
                                  + QStringList{QStringLiteral("-out"), QStringLiteral("ca.pem"), QStringLiteral("-days"),
                                                QStringLiteral("2"), QStringLiteral("-subj"),
                                                QStringLiteral("/CN=Corvane Test CA")};
    const QStringList request = QStringList{QStringLiteral("req")} + newKeyArguments(QStringLiteral("server.key"))
                                + QStringList{QStringLiteral("-out"), QStringLiteral("server.csr"), QStringLiteral("-subj"),
                                              QStringLiteral("/CN=127.0.0.1")};
    // -CAcreateserial writes a serial file beside ca.pem; the two-day validity covers a test run.
    const QStringList signing{QStringLiteral("x509"),   QStringLiteral("-req"),    QStringLiteral("-in"),
                              QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                              QStringLiteral("-CAkey"), QStringLiteral("ca.key"),  QStringLiteral("-CAcreateserial"),
                              QStringLiteral("-days"),  QStringLiteral("2"),       QStringLiteral("-extfile"),
                              QStringLiteral("server.ext"), QStringLiteral("-out"), QStringLiteral("server.pem")};
    // The order matters: signing reads ca.pem, ca.key and server.csr made by the first two runs.
    if (!runOpenSsl(folder, authority, errorText) || !runOpenSsl(folder, request, errorText)
        || !runOpenSsl(folder, signing, errorText))
        return {};
    return {folder + QStringLiteral("/ca.pem"), folder + QStringLiteral("/server.pem"),
            folder + QStringLiteral("/server.key")};
}

} // namespace mirel::testsupport
